#include "host/cli/show_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/common/machines.h"
#include "host/emulator/emulator.h"
#include "host/formats/files.h"

namespace brimshow {

bool has_com_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".COM";
}

bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    if (!has_com_extension(path)) {
        error = path + ": not a DOS .COM program (the name must end in .COM)";
        return false;
    }
    // Read as every input of ours is, so that a folder or a device is refused by name
    // and nothing larger than a .COM can be is read at all.
    std::string bytes;
    if (!read_file(path, bytes, error, emulator::MAX_COM_BYTES)) return false;
    if (bytes.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    image.assign(bytes.begin(), bytes.end());
    return true;
}

bool parse_decimal(const char* text, double& value) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(value);
}

std::string command_tail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) tail += " " + a;
    return tail;
}

bool check_command_tail(const std::string& tail, std::string& error) {
    // DOS keeps a tail in the PSP behind a length byte and before a CR: 126 bytes at
    // most. Control characters would end or break it.
    constexpr size_t MOST = 126;
    for (size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        if (c < 0x20 || c > 0x7E) {
            char code[8];
            std::snprintf(code, sizeof code, "%02Xh", c);
            error = std::string("the program's arguments hold a character DOS cannot pass (") + code +
                    " at byte " + std::to_string(i) + "); only printable ASCII goes in a command tail";
            return false;
        }
    }
    if (tail.size() > MOST) {
        error = "the program's arguments take " + std::to_string(tail.size()) +
                " bytes as a DOS command tail; DOS takes at most " + std::to_string(MOST);
        return false;
    }
    return true;
}

std::string machines_help() {
    std::string out;
    for (const Machine& m : MACHINES) {
        char line[96];
        std::snprintf(line, sizeof line, "                     %-12s %s, %g MIPS%s\n", std::string(m.name).c_str(),
                      std::string(m.label).c_str(), m.mips, &m == &DEFAULT_MACHINE ? " (the default)" : "");
        out += line;
    }
    return out;
}

bool machine_speed(const std::string& option, const char* value, double& mips, std::string& error) {
    if (option == "--machine") {
        if (const Machine* m = find_machine(value)) {
            mips = m->mips;
            return true;
        }
        std::string names;
        for (const Machine& m : MACHINES) names += (names.empty() ? "" : ", ") + std::string(m.name);
        error = std::string("--machine ") + value + ": no such machine; the machines are " + names +
                " (or give --mips N)";
        return false;
    }
    if (!parse_decimal(value, mips) || mips <= 0 || mips > 100000) {
        error = std::string("--mips needs a number above 0 and at most 100000, such as 25 or 2.5, not '") + value + "'";
        return false;
    }
    return true;
}

std::string machine_description(double mips) {
    char text[64];
    for (const Machine& m : MACHINES) {
        if (m.mips == mips) {
            std::snprintf(text, sizeof text, "a %s (%g MIPS)", std::string(m.label).c_str(), m.mips);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "a machine of %g MIPS", mips);
    return text;
}

}  // namespace brimshow
