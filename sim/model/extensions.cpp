// The list of the simulated reader's command areas and card kinds.
#include "model/extensions.h"

#include "model/card_kind.h"
#include "model/file_commands.h"
#include "model/iso15693_commands.h"

namespace kox::sim {

// Declared in kox::sim rather than in the unnamed namespace below, where they would name different
// functions local to this file.
void add_general_options(OptionTable &options);
void add_reader_options(OptionTable &options);
void add_file_options(OptionTable &options);
void add_label_options(OptionTable &options);
void add_pace_option(OptionTable &options);
void add_secure_options(OptionTable &options);
void add_usb_options(OptionTable &options);

// A const object at namespace scope has internal linkage by default, so both these declarations
// and the definitions in the card files need extern for the names to meet at link time.
extern const CardKind kIso15693Label;
extern const CardKind kMifareClassic1kCard;
extern const CardKind kMifareClassic4kCard;
extern const CardKind kMifareMiniCard;
extern const CardKind kUltralightCard;
extern const CardKind kNtag213Card;
extern const CardKind kNtag215Card;
extern const CardKind kNtag216Card;
extern const CardKind kIso14443ACard;
extern const CardKind kIso14443_4ACard;
extern const CardKind kIso14443BCard;
extern const CardKind kPlainCard;

namespace {

// Fields are positional: area, commands, options, reset. Swapping two hooks of different types
// fails to compile. Only the iso15693 row has something to drop on Sys.Reset.
constexpr Extension kExtensions[] = {
    {"general", nullptr, add_general_options, nullptr},
    {"sys", install_sys_commands, add_reader_options, nullptr},
    {"vhl", install_vhl_commands, nullptr, nullptr},
    {"autoread", install_ar_commands, nullptr, nullptr},
    {"file", install_file_commands, add_file_options, nullptr},
    {"iso14443", install_iso14443_commands, nullptr, nullptr},
    {"mifare", install_mifare_commands, nullptr, nullptr},
    {"iso15693", install_iso15693_commands, add_label_options, iso15693_field_reset},
    {"pace", nullptr, add_pace_option, nullptr},
    {"secure", nullptr, add_secure_options, nullptr},
    {"usb", nullptr, add_usb_options, nullptr},
};

// Most specific first: the plain card takes every card and comes last.
const CardKind *const kCardKinds[] = {
    &kIso15693Label,  &kMifareClassic1kCard, &kMifareClassic4kCard, &kMifareMiniCard,
    &kUltralightCard, &kNtag213Card,         &kNtag215Card,         &kNtag216Card,
    &kIso14443ACard,  &kIso14443_4ACard,     &kIso14443BCard,       &kPlainCard,
};

} // namespace

std::span<const Extension> extensions() {
    return kExtensions;
}

// The span views a static array, so it stays valid for the whole run. The kinds made by
// iso14443_kind compare for one exact technology, so their order among themselves does not matter;
// their place before the plain card does.
std::span<const CardKind *const> card_kinds() {
    return kCardKinds;
}

} // namespace kox::sim
