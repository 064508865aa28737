// The ASCII-art font, by the program's rules and by our house style.
#include "fuzz_input.h"
#include "host/formats/font_compiler.h"
#include "show/contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> program, house;
    const bool compiled = brimshow::compile_font(text, "f.txt", program).ok();
    fuzz::require(compiled ? program.size() == FONT_BYTES : program.empty(), "a font is 8,136 bytes or refused");
    if (!compiled) fuzz::require_refusal(brimshow::compile_font(text, "f.txt", program));
    const brimshow::Diagnostics styled = brimshow::compile_font(text, "f.txt", house, brimshow::FontRules::house);
    if (styled.ok()) {
        fuzz::require(compiled && house == program, "a font in our house style is a font");
    } else {
        fuzz::require_refusal(styled);
    }
    return 0;
}
