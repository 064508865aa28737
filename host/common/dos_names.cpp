#include "host/common/dos_names.h"

#include <cstdint>
#include <cstdio>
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

// The Latin letters, in capitals, that stand for a letter of another alphabet in a
// name: the Cyrillic of Russian, Ukrainian and Belarusian as passports and maps
// spell it ("МАША" is MASHA), and the Latin letters with accents as their bare
// letters ("é" is E). Anything else gives nothing.
std::string latin_letters(const std::string& character) {
    uint32_t c = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(character[i]); };
    if (character.size() == 2) c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    // Each from U+0410 (А) to U+044F (я), small letters as their capitals.
    static const char* const CYRILLIC[32] = {"A",  "B",  "V",  "G",    "D", "E", "ZH", "Z", "I",  "Y", "K",
                                             "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "KH",
                                             "TS", "CH", "SH", "SHCH", "",  "Y", "",   "E", "YU", "YA"};
    if (c >= 0x410 && c <= 0x44F) return CYRILLIC[(c - 0x410) % 32];
    switch (c) {
        case 0x401:
        case 0x451: return "YO";  // Ё
        case 0x404:
        case 0x454: return "YE";  // Є
        case 0x406:
        case 0x456: return "I";  // І
        case 0x407:
        case 0x457: return "YI";  // Ї
        case 0x40E:
        case 0x45E: return "U";  // Ў
        case 0x490:
        case 0x491: return "G";  // Ґ
        case 0xC6:
        case 0xE6: return "AE";  // Æ
        case 0xDE:
        case 0xFE: return "TH";  // Þ
        case 0xDF: return "SS";  // ß
        case 0x152:
        case 0x153: return "OE";  // Œ
        default: break;
    }
    // U+00C0 to U+017F, each as its bare letter; "." where there is none.
    static const char LATIN[] =
        "AAAAAA.CEEEEIIII"   // U+00C0
        "DNOOOOO.OUUUUY.."   // U+00D0
        "AAAAAA.CEEEEIIII"   // U+00E0
        "DNOOOOO.OUUUUY.Y"   // U+00F0
        "AAAAAACCCCCCCCDD"   // U+0100
        "DDEEEEEEEEEEGGGG"   // U+0110
        "GGGGHHHHIIIIIIII"   // U+0120
        "IIIIJJKKKLLLLLLL"   // U+0130
        "LLLNNNNNNNNNOOOO"   // U+0140
        "OO..RRRRRRSSSSSS"   // U+0150
        "SSTTTTTTUUUUUUUU"   // U+0160
        "UUUUWWYYYZZZZZZS";  // U+0140
    if (c >= 0xC0 && c <= 0x17F && LATIN[c - 0xC0] != '.') return std::string(1, LATIN[c - 0xC0]);
    return "";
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
        // A control byte is written out, so that a NUL cannot cut the message short
        // nor an escape reach the terminal.
        const unsigned char byte = static_cast<unsigned char>(c);
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        const std::string shown = c == ' '                      ? "a space"
                                  : byte < 0x20 || byte == 0x7F ? "'" + std::string(code) + "'"
                                                                : "'" + character_at(name, i) + "'";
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
    for (size_t at = 0; at < stem.size() && name.size() < MOST_BEFORE_DOT;) {
        const char c = stem[at];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (letter_or_digit(c) || c == '-' || c == '_') name += upper(c);
            ++at;
            continue;
        }
        const std::string character = character_at(stem, at);
        at += character.size();
        name += latin_letters(character);
    }
    if (name.size() > MOST_BEFORE_DOT) name.resize(MOST_BEFORE_DOT);
    if (name.empty() || dos_device_of(name) != nullptr) return FALLBACK;
    return name + ".COM";
}

}  // namespace brimshow
