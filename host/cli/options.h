// What the subcommands share on the command line: each command's options declared
// once, in a table (its name, its argument, its help and what it sets), from which
// getopt_long's table, the --help text and the manual page are all made; the strict
// number parsers of common/numbers.h; and the messages of a wrong usage or a failure.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/common/numbers.h"
#include "host/formats/diagnostic.h"

namespace brimshow {

// ---- The words of a command --------------------------------------------------------

// One option, as the help and the manual show it and as getopt_long reads it.
struct OptionText {
    const char* name;      // the long name without "--" ("picture"), or nullptr for a letter alone
    char letter;           // the short name ('o' for -o), or 0
    const char* argument;  // what its value is called ("FILE"), or nullptr for a flag
    std::string help;      // what it does, in words that the help wraps; "\n" starts a line of its own
    const char* group;     // the heading it stands under ("limits"), or nullptr for "options"
};

// A command's words: what it is called and does, its options, what follows them.
struct CommandText {
    std::string name;                   // "make"; empty for brimshow itself
    std::string summary;                // one line: brimshow --help lists it, the manual's NAME says it
    std::vector<std::string> synopsis;  // each a way to call it, after "brimshow NAME "
    std::string description;            // paragraphs, a blank line between
    std::vector<OptionText> options;    // -h, --help is added to them
    std::string notes;                  // paragraphs after the options (exit codes and such)
    // brimshow itself lists its commands: each one's name and summary.
    std::vector<std::pair<std::string, std::string>> commands{};
};

// What --help prints: the synopsis, the description and the options, wrapped to 80
// columns, then the notes.
std::string help_text(const CommandText& command);

// The manual page of the command, in man(7): the same words as help_text, under
// NAME, SYNOPSIS, DESCRIPTION and OPTIONS, with SEE ALSO after them. `version` goes in
// the page's footer.
std::string manual_page(const CommandText& command, const std::string& version, const std::string& see_also);

// ---- An option table and its reader ------------------------------------------------

// An option with what it sets in a command's values: `set` takes the value (nullptr
// for a flag) and says why it is wrong when it is.
template <typename Values>
struct Option {
    OptionText text;
    bool (*set)(Values& values, const char* value, std::string& error);
};

// Where the words that are not options go.
enum class Operands {
    ANYWHERE,      // among the options (make, link ...)
    FIRST_ENDS,    // the first one ends the options: the program's own arguments follow (run, play),
                   // but for the command's own long options, refused there, up to a "--", dropped
    AFTER_DASHES,  // the program's own arguments follow "--" (web, record)
};

// A command: its words and its options.
template <typename Values>
struct Command {
    std::string name, summary;
    std::vector<std::string> synopsis;
    std::string description;
    std::vector<Option<Values>> options;
    std::string notes;
    Operands operands = Operands::ANYWHERE;

    CommandText text() const {
        CommandText t{name, summary, synopsis, description, {}, notes};
        for (const Option<Values>& o : options) t.options.push_back(o.text);
        return t;
    }
};

// The words of the command line that are not options: `operands` in order, and with
// Operands::AFTER_DASHES or FIRST_ENDS the program's own arguments.
struct Words {
    std::vector<std::string> operands, program;
};

// The reader behind read_options, for any table: `set` is called with the option's
// place in the table. Returns -1 to go on, or the exit code once it is done: 0 after
// --help, 2 after a wrong usage, said.
int read_command_line(const CommandText& text, Operands operands, int argc, char** argv,
                      bool (*set)(void* values, size_t option, const char* value, std::string& error), void* values,
                      Words& words);

// Reads argv (argv[0] the command's name) by the command's table into `values` and
// `words`. Returns -1 to go on, or the exit code once it is done: 0 after --help, 2
// after a wrong usage, said.
template <typename Values>
int read_options(const Command<Values>& command, int argc, char** argv, Values& values, Words& words) {
    struct Bound {
        const Command<Values>* command;
        Values* values;
    } bound{&command, &values};
    return read_command_line(
        command.text(), command.operands, argc, argv,
        [](void* b, size_t option, const char* value, std::string& error) {
            const Bound& it = *static_cast<Bound*>(b);
            return it.command->options[option].set(*it.values, value, error);
        },
        &bound, words);
}

// Setters for the table: the value as it is, a flag set or cleared.
template <typename T>
struct MemberOf;
template <typename Owner, typename Type>
struct MemberOf<Type Owner::*> {
    using owner = Owner;
};

template <auto member>
bool set_text(typename MemberOf<decltype(member)>::owner& values, const char* value, std::string&) {
    values.*member = value;
    return true;
}
template <auto member>
bool set_flag(typename MemberOf<decltype(member)>::owner& values, const char*, std::string&) {
    values.*member = true;
    return true;
}
template <auto member>
bool clear_flag(typename MemberOf<decltype(member)>::owner& values, const char*, std::string&) {
    values.*member = false;
    return true;
}

// --speed X of make and link: one of the speeds the tools offer (show/contract.h), and
// the words of its help.
bool read_speed(const char* value, uint8_t& scroll_step, std::string& error);
std::string speed_option_help();

// ---- Messages ------------------------------------------------------------------------

// Prints "brimshow COMMAND: MESSAGE" and where help is to stderr (the usage itself
// when there is no message); returns 2.
int usage_error(const char* command, const std::string& usage, const std::string& message);

// Prints "brimshow COMMAND: MESSAGE" to stderr; returns 1.
int failure(const char* command, const std::string& message);

// The same for what a library said, worded by diagnostics_text.
int failure(const char* command, const Diagnostics& problems);

// The notes and warnings of work done, to stdout, each on a line of its own:
// "  note: WHAT" or "  warning: WHAT".
void print_notes(const std::vector<Diagnostic>& notes);

}  // namespace brimshow
