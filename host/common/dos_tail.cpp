#include "host/common/dos_tail.h"

#include <cstdio>

namespace brimshow {

namespace {

std::string describe(unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", c);
    switch (c) {
        case '\t': return std::string("a tab (") + hex + ")";
        case '\n': return std::string("a line break (") + hex + ")";
        case '\r': return std::string("a carriage return (") + hex + ")";
        case 0x7F: return std::string("DEL (") + hex + ")";
        default: break;
    }
    if (c >= 0x80) return std::string("a byte of a character beyond ASCII (") + hex + ")";
    return std::string("the control character ") + hex;
}

}  // namespace

std::string dos_tail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) tail += " " + a;
    return tail;
}

bool check_dos_tail(const std::string& tail, std::string& error) {
    for (size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        if (c < 0x20 || c > 0x7E) {
            error = "the program's command tail cannot hold " + describe(c) + ", character " + std::to_string(i + 1) +
                    " of it: DOS takes printable ASCII only (20h to 7Eh)";
            return false;
        }
    }
    if (tail.size() > DOS_TAIL_MAX_BYTES) {
        error = "the program's command tail is " + std::to_string(tail.size()) +
                " bytes (a blank before each argument); DOS takes at most " + std::to_string(DOS_TAIL_MAX_BYTES);
        return false;
    }
    return true;
}

}  // namespace brimshow
