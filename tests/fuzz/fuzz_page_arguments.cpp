// The page's argument handling: the program's name and arguments (the input cut at
// each separator) as `brimshow web` takes them. Whatever they are, either the page's
// rule for a command tail refuses them, or the page carries, for each of its speeds,
// the RUN.DAT that LAUNCH.COM reads: the program's path, one NUL, and the tail with
// that speed, nothing else, which DOS takes whole; and its settings hold nothing that
// could end their script element. Whatever the name, the page's DOS gets the show
// under one that names no device, and the name the studio proposes from it is one DOS
// starts as it stands.
#include <algorithm>
#include <iterator>

#include "fuzz_input.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/web/dos_session.h"
#include "host/web/web_page.h"
#include "show/contract.h"

namespace {

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    if (start == std::string::npos) return "";
    const size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? "" : text.substr(start + open.size(), end - start - open.size());
}

std::vector<uint8_t> from_base64(const std::string& text) {
    static const std::string DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t at = DIGITS.find(c);
        if (at == std::string::npos) continue;
        bits = bits << 6 | static_cast<uint32_t>(at);
        if ((count += 6) >= 8) out.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = fuzz::split(data, size, 40);
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const std::string tail = brimshow::dos_tail(arguments);
    std::string error;
    if (!brimshow::check_page_tail(tail, error)) {
        fuzz::require(!error.empty(), "a refused tail says why");
        return 0;
    }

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
    fuzz::require(between(page, "<title>", "</title>").find('<') == std::string::npos, "the title is escaped");

    size_t speeds = 0;
    for (size_t at = settings.find("\"run\":\""); at != std::string::npos; at = settings.find("\"run\":\"", at + 1)) {
        const std::vector<uint8_t> run = from_base64(between(settings.substr(at), "\"run\":\"", "\""));
        const std::string expected =
            "C:\\" + show.dos_name + std::string(1, '\0') + brimshow::tail_at_speed(tail, OFFERED_SPEEDS[speeds]);
        fuzz::require(std::string(run.begin(), run.end()) == expected,
                      "LAUNCH.COM's file holds the path, one NUL and the tail with the speed, nothing else");
        const std::string with_speed = expected.substr(expected.find('\0') + 1);
        fuzz::require(
            with_speed.size() <= DOS_TAIL_MAX_BYTES &&
                std::all_of(with_speed.begin(), with_speed.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
            "a tail the page runs is printable ASCII that DOS takes whole");
        ++speeds;
    }
    fuzz::require(speeds == std::size(OFFERED_SPEEDS), "the page carries a RUN.DAT for every speed it offers");
    return 0;
}
