#include "host/cli/options.h"

#include <string>

namespace brimshow {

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

int failure(const char* command, const Diagnostics& problems) { return failure(command, diagnostics_text(problems)); }

void print_notes(const std::vector<Diagnostic>& notes) {
    for (const Diagnostic& note : notes) {
        std::printf("  %s: %s\n", severity_name(note.severity), diagnostic_text(note).c_str());
    }
}

std::string option_problem(char** argv, int code) {
    const std::string seen = argv[optind - 1] ? argv[optind - 1] : "";
    if (code == ':') return "option " + seen + " needs a value";
    return "unknown option " + seen;
}

}  // namespace brimshow
