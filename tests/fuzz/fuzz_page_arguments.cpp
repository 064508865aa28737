// The page's argument handling: the program's name and arguments (the input cut at
// each separator) as `brimshow web` takes them. Whatever they are, either DOS's rule
// for a command tail refuses them, or the page carries the tail as one JSON string
// that reads back as given, inside a script element it cannot end, and LAUNCH.COM's
// file holds the program's path, one NUL, and the tail, nothing else. Whatever the
// name, the page's DOS gets the show under one that names no device, and the name
// the studio proposes from it is one DOS starts as it stands.
#include <algorithm>

#include "fuzz_input.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/web/dos_session.h"
#include "host/web/web_page.h"

namespace {

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    if (start == std::string::npos) return "";
    const size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? "" : text.substr(start + open.size(), end - start - open.size());
}

// The JSON string that opens `text` (at its quote), decoded; false when it is not one.
bool json_string(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty() || text[0] != '"') return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'u': {
                if (i + 4 >= text.size()) return false;
                const unsigned long code = std::stoul(text.substr(i + 1, 4), nullptr, 16);
                if (code > 0x7F) return false;  // we escape only ASCII
                out += static_cast<char>(code);
                i += 4;
                break;
            }
            default: return false;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = fuzz::split(data, size, 40);
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const std::string tail = brimshow::dos_tail(arguments);
    std::string error;
    if (!brimshow::check_dos_tail(tail, error)) {
        fuzz::require(!error.empty(), "a refused tail says why");
        return 0;
    }
    fuzz::require(
        tail.size() <= 126 && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
        "an accepted tail is printable ASCII of at most 126 bytes");

    brimshow::WebShow show;
    show.title = words[0];
    show.dos_name = brimshow::dos_file_name(words[0]);
    fuzz::require(brimshow::dos_printed_name_problem(show.dos_name).empty(),
                  "the page's DOS gets the show under a name it starts, never a device's");
    fuzz::require(brimshow::dos_printed_name_problem(brimshow::dos_program_name_from(words[0])).empty(),
                  "the name proposed for any name typed is one DOS starts");
    show.program = {0xCD, 0x20};
    show.tail = tail;
    const std::string page = brimshow::make_web_page(show);
    const std::string settings = between(page, "id=\"show-settings\">", "</script>");
    fuzz::require(settings.find('<') == std::string::npos, "the settings hold no \"<\", which could end their element");
    std::string read_back;
    const size_t at = settings.find("\"tail\":");
    fuzz::require(at != std::string::npos && json_string(settings.substr(at + 7), read_back) && read_back == tail,
                  "the page's settings give the tail back as it was");
    fuzz::require(between(page, "<title>", "</title>").find('<') == std::string::npos, "the title is escaped");

    const std::vector<uint8_t> run = brimshow::run_data("C:\\" + show.dos_name, tail);
    fuzz::require(std::count(run.begin(), run.end(), 0) == 1, "LAUNCH.COM's file holds one NUL, after the path");
    const auto nul = std::find(run.begin(), run.end(), 0);
    fuzz::require(std::string(nul + 1, run.end()) == tail, "LAUNCH.COM's file ends with the tail as given");
    return 0;
}
