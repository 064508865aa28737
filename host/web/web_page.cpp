#include "host/web/web_page.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "host/common/machines.h"
#include "host/web/dos_session.h"

extern "C" {
extern const char WebPageTemplate[], WebPageTemplateEnd[];
extern const char EmulatorsJs[], EmulatorsJsEnd[];
extern const char DosboxJs[], DosboxJsEnd[];
extern const char DosboxWasm[], DosboxWasmEnd[];
}

namespace brimshow {

namespace {

std::string_view part(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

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

}  // namespace

std::string make_web_page(const WebShow& show) {
    // What the page's script reads: the show's name and tail (data for LAUNCH.COM,
    // never lines of a script), the first speed and machine, and every machine.
    char number[32];
    std::string settings = "{\"name\":" + json_string(show.dos_name) + ",\"tail\":" + json_string(show.tail) +
                           ",\"speed\":" + std::to_string(show.speed);
    std::snprintf(number, sizeof number, "%.17g", show.mips > 0 ? show.mips : DEFAULT_MACHINE.mips);
    settings += std::string(",\"mips\":") + number;
    std::snprintf(number, sizeof number, "%.17g", DOSBOX_CYCLES_PER_INSTRUCTION);
    settings += std::string(",\"cyclesPerInstruction\":") + number + ",\"machines\":[";
    for (const Machine& m : MACHINES) {
        std::snprintf(number, sizeof number, "%.17g", m.mips);
        settings += std::string(&m == &MACHINES[0] ? "" : ",") + "{\"name\":" + json_string(std::string(m.name)) +
                    ",\"label\":" + json_string(std::string(m.label)) + ",\"mips\":" + number + "}";
    }
    const std::vector<uint8_t> launch = launch_program();
    settings += "],\"launch\":\"" + base64(launch.data(), launch.size()) + "\"}";
    const auto* wasm = reinterpret_cast<const uint8_t*>(DosboxWasm);

    // Each marker of the template is replaced once, and the text put in its place
    // is never searched again.
    const std::string_view page = part(WebPageTemplate, WebPageTemplateEnd);
    std::string out;
    out.reserve(page.size() + static_cast<size_t>(DosboxWasmEnd - DosboxWasm) * 4 / 3 + (1 << 20));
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
            out += base64(wasm, static_cast<size_t>(DosboxWasmEnd - DosboxWasm));
        } else if (name == "EMULATORS_JS") {
            out += inline_script(part(EmulatorsJs, EmulatorsJsEnd));
        } else if (name == "DOSBOX_JS") {
            out += inline_script(part(DosboxJs, DosboxJsEnd));
        } else {
            out += page.substr(open, close + 2 - open);  // not one of ours: left as it is
        }
        at = close + 2;
    }
    out += page.substr(at);
    return out;
}

}  // namespace brimshow
