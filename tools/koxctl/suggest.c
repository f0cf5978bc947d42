/* "Did you mean": the catalogue's command names closest to a mistyped one. */
#include "koxctl.h"

#include <ctype.h>
#include <string.h>

#include "kox_catalog.h"

enum { name_max = 64, suggestions_max = 3 };

/* Levenshtein distance, ignoring case, with a single row in place of the full table. After round
   i, row[j] is the cost of turning the first i characters of a into the first j of b. "Selct"
   against "select" gives 1, for the one missing letter. */
unsigned koxctl_edit_distance(const char *a, const char *b) {
    size_t la = strlen(a), lb = strlen(b);
    /* The row has name_max + 1 entries, so longer strings must be turned away before it is filled. */
    if (la > name_max || lb > name_max) return UINT32_MAX;
    unsigned row[name_max + 1];
    for (size_t j = 0; j <= lb; ++j) row[j] = (unsigned)j;
    for (size_t i = 1; i <= la; ++i) {
        /* Keeps the previous round's row[j - 1], which the inner loop has already overwritten by
           the time it is needed. */
        unsigned diagonal = row[0];
        row[0] = (unsigned)i;
        for (size_t j = 1; j <= lb; ++j) {
            unsigned above = row[j];
            unsigned same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
            unsigned best = diagonal + (same ? 0 : 1);
            if (above + 1 < best) best = above + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[lb];
}

bool koxctl_closest_commands(const char *text, char *out, size_t size) {
    if (size == 0) return false;
    *out = '\0';
    if (strlen(text) > name_max) return false;
    /* A name counts as close when at most a third of it (at least two
     * characters) differs; the closest ones are offered, best first. */
    unsigned limit = (unsigned)strlen(text) / 3;
    /* Six characters or fewer allow two differences, nine allow three. */
    if (limit < 2) limit = 2;
    const char *best[suggestions_max] = {NULL};
    unsigned distance[suggestions_max];
    /* The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. */
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const char *name = kox_map_cmdcode(code);
        if (!name || strlen(name) > name_max) continue;
        unsigned d = koxctl_edit_distance(text, name);
        if (d > limit) continue;
        for (int slot = 0; slot < suggestions_max; ++slot) {
            /* On equal distance the earlier entry stays, so ties are listed in order of command
               code. */
            if (best[slot] && distance[slot] <= d) continue;
            for (int k = suggestions_max - 1; k > slot; --k) {
                best[k] = best[k - 1];
                distance[k] = distance[k - 1];
            }
            best[slot] = name;
            distance[slot] = d;
            break;
        }
    }
    for (int slot = 0; slot < suggestions_max && best[slot]; ++slot) {
        size_t used = strlen(out);
        snprintf(out + used, size - used, "%s%s", slot == 0 ? "" : " or ", best[slot]);
    }
    return best[0] != NULL;
}

int koxctl_unknown_command(const char *subcommand, const char *text) {
    /* Room for three full names of 64 characters, two separators of four and the terminator: 201
       of 204 bytes. */
    char names[3 * (name_max + 4)];
    if (koxctl_closest_commands(text, names, sizeof names))
        return koxctl_usage_error(subcommand, "no command named '%s'; did you mean %s?", text,
                                  names);
    return koxctl_usage_error(subcommand, "'%s' is neither a command name nor a 16-bit code", text);
}
