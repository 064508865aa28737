#include "host/cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace brimshow {

bool parse_number(const char* text, long min, long max, long& value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    errno = 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || parsed < min || parsed > max) return false;
    value = static_cast<long>(parsed);
    return true;
}

bool parse_hex(const char* text, int digits, unsigned long max, unsigned long& value) {
    if (text == nullptr || *text == 0) return false;
    unsigned long parsed = 0;
    int count = 0;
    for (const char* c = text; *c != 0; ++c, ++count) {
        const char d = *c;
        const int digit = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (digit < 0 || count == digits) return false;
        parsed = parsed * 16 + static_cast<unsigned long>(digit);
    }
    if (parsed > max) return false;
    value = parsed;
    return true;
}

bool parse_seconds(const char* text, double max, double& value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    bool point = false;
    int digits = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '.' && !point) {
            point = true;
        } else if (*c < '0' || *c > '9' || ++digits > 15) {
            return false;
        }
    }
    if (text[std::char_traits<char>::length(text) - 1] == '.') return false;
    const double parsed = std::strtod(text, nullptr);
    if (!(parsed > 0) || parsed > max) return false;
    value = parsed;
    return true;
}

int usage_error(const char* command, const char* usage, const std::string& message) {
    if (message.empty()) {
        std::fputs(usage, stderr);
    } else {
        std::fprintf(stderr, "brimshow %s: %s\n(brimshow %s --help tells more)\n", command, message.c_str(), command);
    }
    return 2;
}

int failure(const char* command, const std::string& message) {
    std::fprintf(stderr, "brimshow %s: %s\n", command, message.c_str());
    return 1;
}

std::string option_problem(char** argv, int code) {
    const std::string seen = argv[optind - 1] ? argv[optind - 1] : "";
    if (code == ':') return "option " + seen + " needs a value";
    return "unknown option " + seen;
}

}  // namespace brimshow
