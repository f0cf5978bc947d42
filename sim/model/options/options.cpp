/*
 * Turns the command line into a SimSetup by way of a table of option rows. The extensions add
 * their rows first, then parse_command_line looks up each argument and calls its row's handler,
 * which checks the value and, for reader settings, queues a step. Nothing touches the served
 * reader here: the steps run later, in command line order, through SimSetup::configure. The
 * helpers at the end let handlers accept command names and plain numbers without repeating the
 * checks.
 */
#include "model/options/options.h"

#include "model/extensions.h"

#include <sstream>

namespace kox::sim {

void OptionTable::add(std::string name, std::string argument, std::string help,
                      OptionHandler handler) {
    // Names are not checked for duplicates. find returns the first match, so a second row of the
    // same name would show in the help but never be called.
    rows_.push_back(Row{std::move(name), std::move(argument), std::move(help), std::move(handler)});
}

const OptionTable::Row *OptionTable::find(const std::string &name) const {
    for (const auto &row : rows_)
        if (row.name == name) return &row;
    return nullptr;
}

std::string OptionTable::usage() const {
    std::ostringstream out;
    for (const auto &row : rows_) {
        std::string head = "  " + row.name + (row.argument.empty() ? "" : " " + row.argument);
        out << head;
        // Help starts at column 34. A head of 11 characters, such as that of --verbose, gets 23
        // spaces; one of 34 or more puts its help on the next line.
        if (head.size() < 34)
            out << std::string(34 - head.size(), ' ');
        else
            out << "\n" << std::string(34, ' ');
        out << row.help << "\n";
    }
    return out.str();
}

void install_reader_options(OptionTable &options) {
    for (const Extension &extension : extensions())
        if (extension.add_options) extension.add_options(options);
}

bool parse_command_line(const OptionTable &options, int argc, char **argv, SimSetup &setup,
                        std::string &error, bool &help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], arg;
        // Help ends parsing at once, so later arguments go unchecked, while an earlier bad one has
        // already been reported.
        if (name == "--help" || name == "-h") {
            help = true;
            return true;
        }
        // Only the first '=' separates name and value: --card=A=0102 gives --card and A=0102.
        auto eq = name.find('=');
        bool inline_arg = eq != std::string::npos;
        if (inline_arg) {
            arg = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto *row = options.find(name);
        if (!row) {
            error = "unknown option " + name;
            return false;
        }
        if (!row->argument.empty() && !inline_arg) {
            if (i + 1 >= argc) {
                error = name + " needs " + row->argument;
                return false;
            }
            // The next argument is taken whatever it looks like, even if it starts with dashes.
            arg = argv[++i];
        } else if (row->argument.empty() && inline_arg) {
            // An inline value is refused for a flag even when empty, as in --verbose= with nothing
            // after it.
            error = name + " takes no value";
            return false;
        }
        std::string why;
        // Handlers run as the arguments are met, so on failure setup keeps what the earlier
        // options put there.
        if (!row->handler(arg, setup, why)) {
            error = name + " " + arg + ": " + why;
            return false;
        }
    }
    return true;
}

bool parse_command(const std::string &text, uint16_t &code, std::string &error) {
    uint64_t n = 0;
    // Numbers are tried first; only text that is not a number up to 0xFFFF is looked up as a name.
    if (parse_number(text, 0xFFFF, n)) {
        code = uint16_t(n);
        return true;
    }
    // Names are those of the reader's command table.
    Reader probe;
    if (auto c = probe.handlers().code_of(text)) {
        code = *c;
        return true;
    }
    error = "unknown command " + text;
    return false;
}

OptionHandler number_option(uint64_t max, std::function<void(Reader &, uint64_t)> set) {
    // The limit is what lets callers narrow n without loss, as --port does with 0xFFFF and
    // uint16_t. Each step takes a copy of set, so the option may be given more than once.
    return [max, set = std::move(set)](const std::string &arg, SimSetup &s, std::string &error) {
        uint64_t n = 0;
        if (!parse_number(arg, max, n)) {
            error = "expected a number up to " + std::to_string(max);
            return false;
        }
        s.reader_steps.push_back([set, n](Reader &r) { set(r, n); });
        return true;
    };
}

} // namespace kox::sim
