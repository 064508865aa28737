// The closing screen: drawn as it stands, and our template filled with its pieces
// (the input cut in two at the separator).
#include <algorithm>

#include "fuzz_input.h"
#include "host/formats/closing_screen.h"
#include "show/contract.h"

namespace {

void check_screen(const std::vector<uint8_t>& bytes) {
    fuzz::require(!bytes.empty() && bytes.back() == TEXT_END && std::count(bytes.begin(), bytes.end(), TEXT_END) == 1,
                  "a closing text ends with its only \"$\"");
    fuzz::require(bytes.size() <= 25 * 82 + 1, "a closing text fits the 80 x 25 screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    const brimshow::Diagnostics drawn =
        brimshow::encode_screen_text(std::string(reinterpret_cast<const char*>(data), size), "c.txt", bytes);
    if (drawn.ok()) {
        check_screen(bytes);
    } else {
        fuzz::require_refusal(drawn);
    }
    const std::vector<std::string> parts = fuzz::split(data, size, 2);
    if (parts.size() == 2) {
        const brimshow::Diagnostics filled =
            brimshow::encode_closing_text(parts[0], "template.txt", parts[1], "pieces.txt", bytes);
        if (filled.ok()) {
            check_screen(bytes);
        } else {
            fuzz::require_refusal(filled);
        }
    }
    return 0;
}
