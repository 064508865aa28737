// What the fuzzers share: an input cut into the files a command reads, and a check
// that stops the run when an invariant breaks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/formats/diagnostic.h"

namespace fuzz {

// The mark between the parts of one input; the seed maker writes it the same way.
constexpr std::string_view SEPARATOR{"\0\xffSPLIT\xff\0", 9};

// The input cut at each separator: at most `parts` pieces, the last one taking the rest.
inline std::vector<std::string> split(const uint8_t* data, size_t size, size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    while (pieces.size() + 1 < parts) {
        const size_t at = rest.find(SEPARATOR);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + SEPARATOR.size());
    }
    pieces.emplace_back(rest);
    return pieces;
}

// A broken invariant is a crash, so that libFuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What a refusal returns: at least one error first, each diagnostic with words and a
// place that reads as one (a column only on a line), the listed ones too.
inline void require_refusal(const brimshow::Diagnostics& problems) {
    require(!problems.ok() && problems.list.front().severity == brimshow::Severity::error, "a refusal is an error");
    // Words that end in a colon stop before what they were to say.
    const auto sound = [](const brimshow::Diagnostic& d) {
        const size_t last = d.words.find_last_not_of(' ');
        return last != std::string::npos && d.words[last] != ':' && d.words.find('\0') == std::string::npos &&
               d.line >= 0 && d.column >= 0 && (d.column == 0 || d.line > 0);
    };
    for (const brimshow::Diagnostic& d : problems.list) {
        require(sound(d), "a diagnostic has words and a place that reads as one");
        for (const brimshow::Diagnostic& listed : d.listed) require(sound(listed), "so does each problem it lists");
    }
}

// The size a picture's header gives, read by stb_image without decoding it; false
// when stb_image cannot tell.
bool picture_size(const std::string& bytes, uint64_t& pixels);

// Whether `bytes` begin as a PNG, JPEG, BMP, GIF, WebP, HEIC or AVIF file does, by
// their signatures alone.
bool of_a_kind_we_take(const std::string& bytes);

}  // namespace fuzz
