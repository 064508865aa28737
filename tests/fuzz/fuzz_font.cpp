// The ASCII-art font, by the program's rules and by our house style.
#include "fuzz_input.h"
#include "host/formats/font_compiler.h"
#include "show/contract.h"

// Compiles the input under the default rules and again under the house ones: whatever the second
// accepts, the first must accept too, with identical bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> program, house;
    std::string error;
    const bool compiled = brimshow::compile_font(text, "f.txt", program, error);
    // Success is judged by size alone; a failure must leave both a message and an empty output.
    fuzz::require(compiled ? program.size() == FONT_BYTES : !error.empty() && program.empty(),
                  "a font is 8,136 bytes or a message");
    fuzz::require(error.find('\0') == std::string::npos, "no NUL in a message");
    if (brimshow::compile_font(text, "f.txt", house, error, brimshow::FontRules::house)) {
        fuzz::require(compiled && house == program, "a font in our house style is a font");
    }
    // The second compile shares error, so it is checked again.
    fuzz::require(error.find('\0') == std::string::npos, "no NUL in a message");
    return 0;
}
