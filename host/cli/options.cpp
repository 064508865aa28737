#include "host/cli/options.h"

#include "host/formats/text_lines.h"
#include "show/contract.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace brimshow {

namespace {

constexpr size_t WIDTH = 80;        // of the help's lines
constexpr size_t MOST_TERM = 22;    // a longer option stands on a line of its own
constexpr size_t FIRST_CODE = 256;  // getopt's code of the table's first option, clear of every letter

const OptionText HELP_OPTION{"help", 'h', nullptr, "this help", nullptr};

// "-o, --output FILE", "--picture FILE", "-o FILE", "--strict".
std::string term_of(const OptionText& o) {
    std::string term;
    if (o.letter) term = std::string("-") + o.letter;
    if (o.letter && o.name) term += ", ";
    if (o.name) term += std::string("--") + o.name;
    if (o.argument) term += std::string(" ") + o.argument;
    return term;
}

// The options with --help last, in the groups they name, each group once, in the
// order of its first option.
std::vector<std::pair<std::string, std::vector<OptionText>>> groups_of(const CommandText& command) {
    std::vector<std::pair<std::string, std::vector<OptionText>>> groups;
    std::vector<OptionText> all = command.options;
    all.push_back(HELP_OPTION);
    all.back().group = all.size() > 1 ? all[all.size() - 2].group : nullptr;
    for (const OptionText& o : all) {
        const std::string name = o.group ? o.group : "options";
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (at == groups.end()) at = groups.insert(groups.end(), {name, {}});
        at->second.push_back(o);
    }
    return groups;
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The paragraphs of a text, a blank line between them.
std::vector<std::string> paragraphs_of(const std::string& text) {
    std::vector<std::string> paragraphs;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paragraphs.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return paragraphs;
}

// `text` filled into lines of at most WIDTH columns, the first after `first` (already
// on the line, `first_column` wide), the others indented to `indent`.
std::string filled(const std::string& text, size_t indent, const std::string& first, size_t first_column) {
    std::string out = first, line;
    size_t column = first_column;
    bool empty = true;
    for (const std::string& word : split(text, ' ')) {
        if (word.empty()) continue;
        if (!empty && column + 1 + word.size() > WIDTH) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            empty = true;
        }
        if (!empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        empty = false;
    }
    return out + "\n";
}

std::string paragraph_text(const std::string& text) {
    std::string out;
    for (const std::string& p : paragraphs_of(text)) {
        std::string joined = p;
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        out += (out.empty() ? "" : "\n") + filled(joined, 0, "", 0);
    }
    return out;
}

// One option's lines: its term, then its help at `column`; each "\n" of the help
// starts a line of its own there, kept as written.
std::string entry_text(const std::string& term, const std::string& help, size_t column) {
    std::string first = "  " + term;
    const std::vector<std::string> lines = split(help, '\n');
    std::string out;
    if (first.size() + 1 > column) {
        out = first + "\n";
        first = std::string(column, ' ');
    } else {
        first += std::string(column - first.size(), ' ');
    }
    out += filled(lines[0], column, first, column);
    for (size_t i = 1; i < lines.size(); ++i) out += std::string(column, ' ') + lines[i] + "\n";
    return out;
}

// Text for roff: backslashes and minus signs escaped, a control character at a line's
// start made plain.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::string roff_line(const std::string& text) {
    const std::string escaped = roff(text);
    return (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'') ? "\\&" : "") + escaped + "\n";
}

std::string program_of(const CommandText& command) {
    return command.name.empty() ? "brimshow" : "brimshow " + command.name;
}

}  // namespace

std::string help_text(const CommandText& command) {
    std::string out;
    const std::string program = program_of(command);
    for (size_t i = 0; i < command.synopsis.size(); ++i) {
        const std::string lead = (i == 0 ? "usage: " : "       ") + program + " ";
        out += filled(command.synopsis[i], lead.size(), lead, lead.size());
    }
    if (!command.description.empty()) out += "\n" + paragraph_text(command.description);
    const auto groups = groups_of(command);
    size_t widest = 0;
    for (const auto& [name, options] : groups) {
        for (const OptionText& o : options) {
            const size_t width = term_of(o).size();
            if (width <= MOST_TERM) widest = std::max(widest, width);
        }
    }
    for (const auto& [name, summary] : command.commands) widest = std::max(widest, name.size());
    const size_t column = 2 + widest + 2;
    if (!command.commands.empty()) {
        out += "\ncommands:\n";
        for (const auto& [name, summary] : command.commands) out += entry_text(name, summary, column);
    }
    for (const auto& [name, options] : groups) {
        out += "\n" + name + ":\n";
        for (const OptionText& o : options) out += entry_text(term_of(o), o.help, column);
    }
    if (!command.notes.empty()) out += "\n" + paragraph_text(command.notes);
    return out;
}

std::string manual_page(const CommandText& command, const std::string& version, const std::string& see_also) {
    std::string title = program_of(command);
    std::replace(title.begin(), title.end(), ' ', '-');
    std::string upper = title;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string out = ".\\\" The manual of " + program_of(command) +
                      ", written by the build from the table its --help comes from.\n"
                      ".TH " +
                      upper + " 1 \"\" \"brimshow " + version +
                      "\" \"brimshow\"\n"
                      ".nh\n.ad l\n"
                      ".SH NAME\n" +
                      roff(title) + " \\- " + roff(command.summary) + "\n.SH SYNOPSIS\n.nf\n";
    for (const std::string& s : command.synopsis) out += roff_line(program_of(command) + " " + s);
    out += ".fi\n";
    if (!command.description.empty()) {
        out += ".SH DESCRIPTION\n";
        const auto paragraphs = paragraphs_of(command.description);
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            if (i) out += ".PP\n";
            for (const std::string& line : split(paragraphs[i], '\n')) out += roff_line(line);
        }
    }
    if (!command.commands.empty()) {
        out += ".SS \"commands:\"\n";
        for (const auto& [name, summary] : command.commands) out += ".TP\n" + roff_line(name) + roff_line(summary);
    }
    out += ".SH OPTIONS\n";
    // One group needs no heading of its own under OPTIONS.
    const auto groups = groups_of(command);
    for (const auto& [name, options] : groups) {
        if (groups.size() > 1) out += ".SS \"" + roff(name) + ":\"\n";
        for (const OptionText& o : options) {
            out += ".TP\n" + roff_line(term_of(o));
            const std::vector<std::string> lines = split(o.help, '\n');
            out += roff_line(lines[0]);
            if (lines.size() > 1) {
                out += ".nf\n";
                for (size_t i = 1; i < lines.size(); ++i) out += roff_line(lines[i]);
                out += ".fi\n";
            }
        }
    }
    if (!command.notes.empty()) {
        out += ".SH NOTES\n";
        const auto paragraphs = paragraphs_of(command.notes);
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            if (i) out += ".PP\n";
            for (const std::string& line : split(paragraphs[i], '\n')) out += roff_line(line);
        }
    }
    return out + ".SH \"SEE ALSO\"\n" + roff_line(see_also);
}

namespace {

// The words after the program (Operands::FIRST_ENDS) are its own, as DOS takes -t4:
// but one of the command's own long options among them was meant for the command, put
// after the program by mistake, and is refused rather than handed to DOS. A "--" ends
// that check and is the program's no more: what follows it goes to the program as it is.
int check_program_words(const CommandText& text, Words& words) {
    std::vector<std::string>& program = words.program;
    for (auto word = program.begin(); word != program.end(); ++word) {
        if (*word == "--") {
            program.erase(word);
            return -1;
        }
        if (word->rfind("--", 0) != 0) continue;
        const std::string name = word->substr(2, word->find('=') - 2);
        const bool ours = name == "help" || std::any_of(text.options.begin(), text.options.end(), [&](const auto& o) {
                              return o.name != nullptr && name == o.name;
                          });
        if (ours) {
            return usage_error(text.name.c_str(), help_text(text),
                               "--" + name + " after " + words.operands[0] + ": the " + text.name +
                                   " command's options go before the program; put it after -- if it is the "
                                   "program's own");
        }
    }
    return -1;
}

}  // namespace

int read_command_line(const CommandText& text, Operands operands, int argc, char** argv,
                      bool (*set)(void* values, size_t option, const char* value, std::string& error), void* values,
                      Words& words) {
    const char* name = text.name.c_str();
    const std::string help = help_text(text);
    // The program's own arguments after "--" are no concern of getopt's.
    int end = argc;
    if (operands == Operands::AFTER_DASHES) {
        end = static_cast<int>(
            std::find_if(argv + 1, argv + argc, [](const char* a) { return !std::strcmp(a, "--"); }) - argv);
        if (end < argc) words.program.assign(argv + end + 1, argv + argc);
    }
    std::vector<option> table;
    // ":" first, so that a missing value comes back as ':'; "+" where the first operand
    // ends the options.
    std::string letters = operands == Operands::FIRST_ENDS ? "+:h" : ":h";
    for (size_t i = 0; i < text.options.size(); ++i) {
        const OptionText& o = text.options[i];
        if (o.name) {
            table.push_back(
                {o.name, o.argument ? required_argument : no_argument, nullptr, static_cast<int>(FIRST_CODE + i)});
        }
        if (o.letter) letters += std::string(1, o.letter) + (o.argument ? ":" : "");
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt starts afresh on each command's argv (argv[0] its name).
    optind = 0;
    opterr = 0;
    for (int code; (code = getopt_long(end, argv, letters.c_str(), table.data(), nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(help.c_str(), stdout);
            return 0;
        }
        if (code == '?' || code == ':') {
            // The word in hand: inside a cluster of letters ("-t4") it is still the one
            // at optind.
            std::string word = argv[optind - 1];
            if (optopt != 0 && optind < end && argv[optind][0] == '-' && std::strchr(argv[optind], optopt)) {
                word = argv[optind];
            }
            if (code == ':') return usage_error(name, help, "option " + word + " needs a value");
            if (operands == Operands::AFTER_DASHES && word.rfind("--", 0) != 0) {
                return usage_error(name, help, word + ": the program's own arguments go after --");
            }
            return usage_error(name, help, "unknown option " + word);
        }
        size_t option = text.options.size();
        if (code >= static_cast<int>(FIRST_CODE)) {
            option = static_cast<size_t>(code) - FIRST_CODE;
        } else {
            for (size_t i = 0; i < text.options.size(); ++i) {
                if (text.options[i].letter == code) option = i;
            }
        }
        std::string error;
        if (option >= text.options.size() || !set(values, option, optarg, error)) return usage_error(name, help, error);
    }
    for (int i = optind; i < end; ++i) {
        if (operands == Operands::FIRST_ENDS && !words.operands.empty()) {
            words.program.push_back(argv[i]);
        } else {
            words.operands.push_back(argv[i]);
        }
    }
    if (operands == Operands::FIRST_ENDS) return check_program_words(text, words);
    return -1;
}

namespace {

// "1, 2, 3, 4, 6 or 8".
std::string offered_speeds() {
    std::string list;
    for (size_t i = 0; i < std::size(OFFERED_SPEEDS); ++i) {
        list += (i == 0 ? "" : i + 1 == std::size(OFFERED_SPEEDS) ? " or " : ", ") + std::to_string(OFFERED_SPEEDS[i]);
    }
    return list;
}

}  // namespace

bool read_speed(const char* value, uint8_t& scroll_step, std::string& error) {
    long step = 0;
    if (!parse_number(value, 1, 9, step) ||
        std::find(std::begin(OFFERED_SPEEDS), std::end(OFFERED_SPEEDS), step) == std::end(OFFERED_SPEEDS)) {
        error = "--speed takes " + offered_speeds() + ", not " + value;
        return false;
    }
    scroll_step = static_cast<uint8_t>(step);
    return true;
}

std::string speed_option_help() { return "pixels a frame without -tX: " + offered_speeds() + " (default 1)"; }

int usage_error(const char* command, const std::string& usage, const std::string& message) {
    if (message.empty()) {
        std::fputs(usage.c_str(), stderr);
    } else {
        // The words quote what was typed: its control bytes (an escape sequence pasted
        // into an option, say) are written out, never played on the terminal.
        std::fprintf(stderr, "brimshow %s: %s\n(brimshow %s --help tells more)\n", command, printable(message).c_str(),
                     command);
    }
    return 2;
}

int failure(const char* command, const std::string& message) {
    // A file's name may hold control bytes as much as a typed value: each line's are
    // written out, and the lines of several problems kept.
    std::string shown;
    for (size_t from = 0, to = 0; from <= message.size(); from = to + 1) {
        to = std::min(message.find('\n', from), message.size());
        shown += (from ? "\n" : "") + printable(std::string_view(message).substr(from, to - from));
    }
    std::fprintf(stderr, "brimshow %s: %s\n", command, shown.c_str());
    return 1;
}

int failure(const char* command, const Diagnostics& problems) { return failure(command, diagnostics_text(problems)); }

void print_notes(const std::vector<Diagnostic>& notes) {
    for (const Diagnostic& note : notes) {
        std::printf("  %s: %s\n", severity_name(note.severity), diagnostic_text(note).c_str());
    }
}

}  // namespace brimshow
