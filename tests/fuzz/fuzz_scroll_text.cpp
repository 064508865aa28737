// The scroll text: our own format with comments and "@blank N", and the plain text
// that `brimshow make` takes, against our font.
#include <algorithm>

#include "fuzz_input.h"
#include "host/builder/make.h"
#include "host/formats/scroll_text.h"
#include "show/contract.h"

namespace {

// An encoder's result is held here to what the show can draw. The glyph count sets the upper end:
// with a font of 10 glyphs the codes may run from FIRST_CODE to FIRST_CODE + 9.
void check_codes(const std::vector<uint8_t>& codes, size_t glyphs = GLYPH_COUNT) {
    // The size is tested first, since back() and the end() - 1 below need at least one code.
    fuzz::require(codes.size() >= 2 && codes.size() <= 0xFFFF && codes.back() == TEXT_END,
                  "a text of 1 to 65,534 codes and its \"$\"");
    fuzz::require(std::all_of(codes.begin(), codes.end() - 1,
                              [glyphs](uint8_t c) { return c >= FIRST_CODE && c < FIRST_CODE + glyphs; }),
                  "every code is one the font draws");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> codes;
    const brimshow::Diagnostics own = brimshow::encode_scroll_text(text, "s.txt", codes);
    if (own.ok()) {
        check_codes(codes);
    } else {
        fuzz::require_refusal(own);
    }
    for (bool padding : {true, false}) {
        brimshow::PlainTextOptions options;
        options.padding = padding;
        options.strict = !padding;
        brimshow::ShowText show;
        const brimshow::Diagnostics plain =
            brimshow::encode_plain_scroll_text(text, "p.txt", builder::house_characters(), options, show);
        if (plain.ok()) {
            fuzz::require(show.font.size() % GLYPH_BYTES == 0 && show.font.size() <= 208 * GLYPH_BYTES,
                          "a font of 72 bytes a glyph, 208 at most");
            check_codes(show.text, show.font.size() / GLYPH_BYTES);
        } else {
            fuzz::require_refusal(plain);
        }
    }
    return 0;
}
