// Command code catalogue: names and documentation addresses of reader commands.
#include "catalog/command_catalog.h"

#include "build_config.h"
#include "kox_catalog.h"

namespace kox::catalog {
namespace {

constexpr std::string_view doc_base = KOX_BUILD_DOC_BASE_URL;
constexpr std::string_view command_dir = "/refman/cmds/";
constexpr std::string_view page_suffix = ".html";

static_assert(doc_base.starts_with("https://") || doc_base.starts_with("http://"),
              "the documentation base address needs a scheme");
static_assert(!doc_base.ends_with("/"), "the documentation base address ends without '/'");

// "<base>/refman/cmds/<group>/<command>.html", all of the name in lower case:
// the dot of the name becomes the path separator, so the length is the same.
constexpr std::size_t address_length(const command_row &row) {
    return doc_base.size() + command_dir.size() + std::string_view(row.name).size() +
           page_suffix.size();
}

constexpr std::size_t address_bytes = [] {
    std::size_t total = 0;
    for (const command_row &row : command_rows) total += address_length(row) + 1;
    return total;
}();

struct address_block {
    std::array<char, address_bytes> text{};
    std::array<uint32_t, command_count> offset{};
};

constexpr address_block build_addresses() {
    address_block block;
    std::size_t at = 0;
    auto put = [&](std::string_view part) {
        for (char c : part) block.text[at++] = c;
    };
    for (std::size_t i = 0; i < command_count; ++i) {
        block.offset[i] = uint32_t(at);
        put(doc_base);
        put(command_dir);
        for (char c : std::string_view(command_rows[i].name))
            block.text[at++] = c == '.' ? '/' : to_lower(c);
        put(page_suffix);
        block.text[at++] = '\0';
    }
    return block;
}

// Every address is built here once, at compile time, and lives in read-only data.
constexpr address_block addresses = build_addresses();

static_assert(
    std::string_view(
        &addresses.text[addresses.offset[std::size_t(find_code(command_codes, 0x0004))]]) ==
        std::string_view(KOX_BUILD_DOC_BASE_URL "/refman/cmds/sys/getinfo.html"),
    "Sys.GetInfo links to its page");

} // namespace

const char *command_address(std::size_t index) {
    return &addresses.text[addresses.offset[index]];
}

} // namespace kox::catalog

using kox::catalog::command_codes;
using kox::catalog::find_code;
using kox::catalog::not_found;

KOX_API const char *kox_map_cmdcode(unsigned code) {
    auto at = find_code(command_codes, code);
    return at == not_found ? nullptr : kox::catalog::command_rows[at].name;
}

KOX_API const char *kox_map_cmdcode_to_docurl(unsigned code) {
    auto at = find_code(command_codes, code);
    return at == not_found ? nullptr : kox::catalog::command_address(std::size_t(at));
}
