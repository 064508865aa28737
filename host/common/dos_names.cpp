#include "host/common/dos_names.h"

#include <cstring>

namespace brimshow {

namespace {

constexpr size_t MOST_BEFORE_DOT = 8;
constexpr const char* FALLBACK = "SHOW.COM";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = upper(c);
    return out;
}

// The characters of a DOS name besides the letters and digits.
bool dos_name_sign(char c) { return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr; }

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The character at `at` as a person reads it: a whole UTF-8 sequence, or a byte.
std::string character_at(const std::string& text, size_t at) {
    size_t end = at + 1;
    if (static_cast<unsigned char>(text[at]) >= 0xC0) {
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(at, end - at);
}

std::string with_proposal(const std::string& problem, const std::string& name) {
    return problem + "; DOS would take " + dos_program_name_from(name);
}

}  // namespace

const DosDevice* dos_device_of(const std::string& name) {
    const std::string base = upper(name.substr(0, name.find('.')));
    for (const DosDevice& device : DOS_DEVICES) {
        if (base == device.name) return &device;
    }
    return nullptr;
}

std::string dos_program_name_problem(const std::string& name) {
    if (const DosDevice* device = dos_device_of(name)) {
        return with_proposal("DOS takes " + std::string(device->name) + " for " + device->what +
                                 ", whatever follows the dot, so a program of that name never runs",
                             name);
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.' || letter_or_digit(c) || dos_name_sign(c)) continue;
        const std::string shown = c == ' ' ? "a space" : "'" + character_at(name, i) + "'";
        return with_proposal(
            "DOS names hold the letters A to Z, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~, not " + shown, name);
    }
    const size_t dot = name.find('.');
    if (dot != name.rfind('.')) return with_proposal("DOS names have one dot, before the extension", name);
    if (dot == std::string::npos || upper(name.substr(dot)) != ".COM") {
        return with_proposal("DOS starts a program by its name only when that ends in .COM", name);
    }
    if (dot == 0) return with_proposal("there is no name before the .COM", name);
    if (dot > MOST_BEFORE_DOT) {
        return with_proposal(
            "DOS names have at most 8 characters before the dot, and this one has " + std::to_string(dot), name);
    }
    return "";
}

std::string dos_printed_name_problem(const std::string& name) {
    const std::string problem = dos_program_name_problem(name);
    if (!problem.empty() || name.find('$') == std::string::npos) return problem;
    return with_proposal("DOS ends the text it prints at its first \"$\"", name);
}

std::string dos_program_name_from(const std::string& typed) {
    std::string stem = typed;
    if (stem.size() >= 4 && upper(stem.substr(stem.size() - 4)) == ".COM") stem.resize(stem.size() - 4);
    std::string name;
    for (char c : stem) {
        if (name.size() == MOST_BEFORE_DOT) break;
        if (letter_or_digit(c) || c == '-' || c == '_') name += upper(c);
    }
    if (name.empty() || dos_device_of(name) != nullptr) return FALLBACK;
    return name + ".COM";
}

}  // namespace brimshow
