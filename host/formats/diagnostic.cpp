#include "host/formats/diagnostic.h"

namespace brimshow {

void Diagnostic::list(Diagnostic problem) {
    if (listed.size() < MAX_LISTED) {
        listed.push_back(std::move(problem));
    } else {
        ++unlisted;
    }
}

const char* code_name(DiagnosticCode code) {
    switch (code) {
#define BRIMSHOW_DIAGNOSTIC_CODE(name) \
    case DiagnosticCode::name: return #name;
        BRIMSHOW_DIAGNOSTIC_CODES(BRIMSHOW_DIAGNOSTIC_CODE)
#undef BRIMSHOW_DIAGNOSTIC_CODE
    }
    return "unknown";
}

const char* severity_name(Severity severity) {
    switch (severity) {
        case Severity::error: return "error";
        case Severity::warning: return "warning";
        case Severity::note: return "note";
    }
    return "error";
}

const std::vector<DiagnosticCode>& all_codes() {
    static const std::vector<DiagnosticCode> codes = {
#define BRIMSHOW_DIAGNOSTIC_CODE(name) DiagnosticCode::name,
        BRIMSHOW_DIAGNOSTIC_CODES(BRIMSHOW_DIAGNOSTIC_CODE)
#undef BRIMSHOW_DIAGNOSTIC_CODE
    };
    return codes;
}

std::string place_prefix(const Diagnostic& d) {
    if (d.file.empty()) return "";
    std::string place = d.file;
    if (d.line > 0) place += ":" + std::to_string(d.line);
    if (d.line > 0 && d.column > 0) place += ":" + std::to_string(d.column);
    return place + ": ";
}

std::string diagnostic_text(const Diagnostic& d) {
    std::string text = place_prefix(d) + d.words;
    if (d.problems() == 0) return text;
    text += ":";
    for (const Diagnostic& problem : d.listed) text += "\n  " + diagnostic_text(problem);
    if (d.unlisted > 0) text += "\n  and " + std::to_string(d.unlisted) + " more";
    return text;
}

std::string diagnostics_text(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& d : diagnostics) text += (text.empty() ? "" : "\n") + diagnostic_text(d);
    return text;
}

}  // namespace brimshow
