#include "host/web/web_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "host/common/dos_tail.h"
#include "host/common/machines.h"
#include "host/web/dos_session.h"
#include "show/contract.h"

#ifdef BRIMSHOW_WEB_BUILT
extern "C" {
extern const char WebPageTemplate[], WebPageTemplateEnd[];
extern const char EmulatorsJs[], EmulatorsJsEnd[];
extern const char DosboxJs[], DosboxJsEnd[];
extern const char DosboxWasm[], DosboxWasmEnd[];
}
#endif

namespace brimshow {

namespace {

[[maybe_unused]] std::string_view part(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A JSON string that is safe inside a <script> element too: no "<" at all.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string number(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string base64(const uint8_t* data, size_t size) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += DIGITS[n >> 18 & 63];
        out += DIGITS[n >> 12 & 63];
        out += i + 1 < size ? DIGITS[n >> 6 & 63] : '=';
        out += i + 2 < size ? DIGITS[n & 63] : '=';
    }
    return out;
}

// Script text inline: "</script" anywhere in it would end the element early.
std::string inline_script(std::string_view code) {
    std::string out(code);
    for (size_t at = 0; (at = out.find("</", at)) != std::string::npos; at += 3) {
        std::string_view rest(out.data() + at + 2, std::min<size_t>(6, out.size() - at - 2));
        std::string lower;
        for (char c : rest) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "script") out.replace(at, 2, "<\\/");
    }
    return out;
}

bool check_page_tail(const std::string& tail, std::string& error) {
    if (!check_dos_tail(tail, error)) return false;
    size_t longest = 0;
    for (const int step : OFFERED_SPEEDS) longest = std::max(longest, tail_at_speed(tail, step).size());
    if (longest > DOS_TAIL_MAX_BYTES) {
        error = "the program's command tail is " + std::to_string(tail.size()) +
                " bytes (a blank before each argument), and the page adds its speed, \" -tX\"; DOS takes at most " +
                std::to_string(DOS_TAIL_MAX_BYTES);
        return false;
    }
    return true;
}

// The browser's build of the builder has no parts of its own: the studio page that
// runs it carries them.
#ifdef BRIMSHOW_WEB_BUILT
bool web_built() { return true; }

std::string make_web_page(const WebShow& show) {
    const std::vector<uint8_t> launch = launch_program();
    return make_web_page(show, {part(WebPageTemplate, WebPageTemplateEnd), part(EmulatorsJs, EmulatorsJsEnd),
                                part(DosboxJs, DosboxJsEnd), part(DosboxWasm, DosboxWasmEnd),
                                std::string_view(reinterpret_cast<const char*>(launch.data()), launch.size())});
}
#else
bool web_built() { return false; }

std::string make_web_page(const WebShow&) { return {}; }
#endif

std::string make_web_page(const WebShow& show, const WebPageParts& parts) {
    // What the page's script reads (web/page.html), all of it made here: the show's
    // screen, by which the page tells the show from the text mode before and after; the machines
    // it offers, each with the dosbox.conf that starts it; the speeds, each with the
    // RUN.DAT that LAUNCH.COM reads for it, the show's own tail and then -tX (data,
    // never lines of a script); which of each it starts with; and the other files of
    // drive C:, the show and LAUNCH.COM, with their paths there, and the file by which
    // LAUNCH.COM says that it has halted.
    const double first_mips = show.mips > 0 ? show.mips : DEFAULT_MACHINE.mips;
    auto machine = [&](const std::string& label, bool named, double mips) {
        return "{\"label\":" + json_string(label) + ",\"named\":" + (named ? "true" : "false") +
               ",\"mips\":" + number(mips, "%.17g") +
               ",\"conf\":" + json_string(dosbox_conf(Dosbox::PAGE, mips, "", "", show.sound)) + "}";
    };
    std::string machines;
    int first_machine = -1, count = 0;
    for (const Machine& m : MACHINES) {
        machines +=
            (count ? "," : "") + machine(std::string(m.label) + " (" + number(m.mips, "%g") + " MIPS)", true, m.mips);
        if (m.mips == first_mips) first_machine = count;
        ++count;
    }
    if (first_machine < 0) {
        machines += "," + machine(number(first_mips, "%g") + " MIPS", false, first_mips);
        first_machine = count;
    }
    const std::string program_path = show.dos_name;
    std::string speeds;
    int first_speed = 0;
    for (size_t i = 0; i < std::size(OFFERED_SPEEDS); ++i) {
        const int step = OFFERED_SPEEDS[i];
        const std::vector<uint8_t> run = run_data("C:\\" + program_path, tail_at_speed(show.tail, step));
        speeds += std::string(i ? "," : "") + "{\"step\":" + std::to_string(step) + ",\"run\":\"" +
                  base64(run.data(), run.size()) + "\"}";
        if (step == show.speed) first_speed = static_cast<int>(i);
    }
    const std::string ours = std::string(LAUNCH_FOLDER) + "/";
    const std::string settings =
        "{\"screen\":{\"width\":" + std::to_string(SCREEN_WIDTH) + ",\"height\":" + std::to_string(SCREEN_HEIGHT) +
        "},\"machines\":[" + machines + "],\"machine\":" + std::to_string(first_machine) + ",\"speeds\":[" + speeds +
        "],\"speed\":" + std::to_string(first_speed) + ",\"program\":" + json_string(program_path) +
        ",\"launchPath\":" + json_string(ours + LAUNCH_NAME) + ",\"launch\":\"" +
        base64(reinterpret_cast<const uint8_t*>(parts.launch_com.data()), parts.launch_com.size()) +
        "\",\"runPath\":" + json_string(ours + RUN_DATA_NAME) + ",\"haltedPath\":" + json_string(ours + HALTED_NAME) +
        ",\"sound\":" + (show.sound ? "true" : "false") + ",\"soundRate\":" + std::to_string(SOUND_HZ) + "}";
    const auto* wasm = reinterpret_cast<const uint8_t*>(parts.dosbox_wasm.data());

    // Each marker of the template is replaced once, and the text put in its place
    // is never searched again.
    const std::string_view page = parts.page_template;
    std::string out;
    out.reserve(page.size() + parts.dosbox_wasm.size() * 4 / 3 + (1 << 20));
    size_t at = 0;
    for (;;) {
        const size_t open = page.find("@@", at);
        const size_t close = open == std::string_view::npos ? open : page.find("@@", open + 2);
        if (close == std::string_view::npos) break;
        out += page.substr(at, open - at);
        const std::string_view name = page.substr(open + 2, close - open - 2);
        if (name == "TITLE") {
            out += html_text(show.title);
        } else if (name == "SETTINGS") {
            out += settings;
        } else if (name == "PROGRAM") {
            out += base64(show.program.data(), show.program.size());
        } else if (name == "DOSBOX_WASM") {
            out += base64(wasm, parts.dosbox_wasm.size());
        } else if (name == "EMULATORS_JS") {
            out += inline_script(parts.emulators_js);
        } else if (name == "DOSBOX_JS") {
            out += inline_script(parts.dosbox_js);
        } else {
            out += page.substr(open, close + 2 - open);  // not one of ours: left as it is
        }
        at = close + 2;
    }
    out += page.substr(at);
    return out;
}

}  // namespace brimshow
