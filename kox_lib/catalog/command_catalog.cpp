// Command code catalogue: names and documentation addresses of reader commands.
#include "catalog/command_catalog.h"

#include "build_config.h"
#include "kox_catalog.h"

namespace kox::catalog {
namespace {

// Must expand to a string literal, because the check of the Sys.GetInfo address joins it to
// another literal.
constexpr std::string_view kDocBase = KOX_BUILD_DOC_BASE_URL;
constexpr std::string_view kCommandDir = "/refman/cmds/";
constexpr std::string_view kPageSuffix = ".html";

static_assert(kDocBase.starts_with("https://") || kDocBase.starts_with("http://"),
              "the documentation base address needs a scheme");
// kCommandDir brings its own leading slash, so one here would double it.
static_assert(!kDocBase.ends_with("/"), "the documentation base address ends without '/'");

// "<base>/refman/cmds/<group>/<command>.html", all of the name in lower case:
// the dot of the name becomes the path separator, so the length is the same.
constexpr std::size_t address_length(const CommandRow &row) {
    return kDocBase.size() + kCommandDir.size() + std::string_view(row.name).size() +
           kPageSuffix.size();
}

// One extra byte per row holds the terminating NUL. The sum must match what build_addresses()
// writes: a write past the array would stop compilation.
constexpr std::size_t kAddressBytes = [] {
    std::size_t total = 0;
    for (const CommandRow &row : kCommandRows) total += address_length(row) + 1;
    return total;
}();

// All addresses lie end to end in `text`; `offset[i]` is where the one for `kCommandRows[i]`
// starts.
struct AddressBlock {
    std::array<char, kAddressBytes> text{};
    std::array<uint32_t, kCommandCount> offset{};
};

constexpr AddressBlock build_addresses() {
    AddressBlock block;
    std::size_t at = 0;
    auto put = [&](std::string_view part) {
        for (char c : part) block.text[at++] = c;
    };
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        block.offset[i] = uint32_t(at);
        put(kDocBase);
        put(kCommandDir);
        // Each character yields exactly one, as address_length() assumes: "Sys.GetInfo" becomes
        // "sys/getinfo", 11 characters both times.
        for (char c : std::string_view(kCommandRows[i].name))
            block.text[at++] = c == '.' ? '/' : to_lower(c);
        put(kPageSuffix);
        block.text[at++] = '\0';
    }
    return block;
}

// Every address is built here once, at compile time, and lives in read-only data.
constexpr AddressBlock kAddresses = build_addresses();

// If the code were missing, kNotFound would turn into a huge index and the expression would no
// longer be constant, so this fails to compile too.
static_assert(
    std::string_view(
        &kAddresses.text[kAddresses.offset[std::size_t(find_code(kCommandCodes, 0x0004))]]) ==
        std::string_view(KOX_BUILD_DOC_BASE_URL "/refman/cmds/sys/getinfo.html"),
    "Sys.GetInfo links to its page");

} // namespace

// The index is not checked and must be below kCommandCount. The result points into static storage,
// so callers must not free it.
const char *command_address(std::size_t index) {
    return &kAddresses.text[kAddresses.offset[index]];
}

} // namespace kox::catalog

using kox::catalog::CommandRow;
using kox::catalog::find_code;
using kox::catalog::find_text;
using kox::catalog::kCommandCodes;
using kox::catalog::kCommandRows;
using kox::catalog::kNotFound;

// Returns nullptr for a code that is not in the table.
KOX_API const char *kox_map_cmdcode(unsigned code) {
    return find_text<&CommandRow::name>(kCommandRows, kCommandCodes, code);
}

KOX_API const char *kox_map_cmdcode_to_docurl(unsigned code) {
    // The position in the code column is also the row's index into the offsets. kNotFound is -1,
    // so it must be ruled out before the cast to an unsigned index.
    auto at = find_code(kCommandCodes, code);
    return at == kNotFound ? nullptr : kox::catalog::command_address(std::size_t(at));
}
