// The scroll text: our own format with comments and "@blank N", and the plain text
// that `brimshow make` takes, against our font.
#include <algorithm>

#include "host/builder/make.h"
#include "show/contract.h"
#include "host/formats/text_encoder.h"
#include "fuzz_input.h"

namespace {

void check_codes(const std::vector<uint8_t>& codes) {
    fuzz::require(codes.size() >= 2 && codes.size() <= 0xFFFF && codes.back() == TEXT_END,
                  "a text of 1 to 65,534 codes and its \"$\"");
    fuzz::require(std::all_of(codes.begin(), codes.end() - 1,
                              [](uint8_t c) { return c >= FIRST_CODE && c <= LAST_CODE; }),
                  "every code is one the font draws");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> codes;
    std::string error;
    if (brimshow::encode_scroll_text(text, "s.txt", codes, error)) check_codes(codes);
    for (bool padding : {true, false}) {
        if (brimshow::encode_plain_scroll_text(text, "p.txt", builder::house_font(), padding, codes, error)) {
            check_codes(codes);
        }
    }
    return 0;
}
