#include "host/formats/stand_ins.h"

#include <utf8proc.h>

#include <algorithm>

#include "host/formats/code_page.h"

namespace brimshow {

namespace {

utf8proc_category_t category_of(char32_t c) {
    return static_cast<utf8proc_category_t>(utf8proc_category(static_cast<utf8proc_int32_t>(c)));
}

}  // namespace

bool is_invisible(char32_t c) {
    return c != 0 && !is_control(c) &&
           (category_of(c) == UTF8PROC_CATEGORY_CF || modifier_of(c) == Modifier::variation);
}

bool is_combining_mark(char32_t c) {
    const utf8proc_category_t category = category_of(c);
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

std::u32string stand_in_of(char32_t c) {
    switch (c) {
        case U'‘':
        case U'’':
        case U'‚':
        case U'‛':
        case U'′':
        case U'ʼ': return U"'";
        case U'“':
        case U'”':
        case U'„':
        case U'‟':
        case U'«':
        case U'»':
        case U'″': return U"\"";
        case U'‐':
        case U'‑':
        case U'‒':
        case U'–':
        case U'—':
        case U'―':
        case U'−': return U"-";
        case U'…': return U"...";
        case U'ß': return U"ss";
        default: break;
    }
    if (category_of(c) == UTF8PROC_CATEGORY_ZS) return U" ";
    for (const int rule : {int{UTF8PROC_DECOMPOSE}, UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT}) {
        utf8proc_int32_t decomposed[8];
        int last_boundclass = 0;
        const utf8proc_ssize_t length =
            utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), decomposed, 8,
                                    static_cast<utf8proc_option_t>(rule | UTF8PROC_STRIPMARK), &last_boundclass);
        if (length >= 1 && length <= 4 && !(length == 1 && static_cast<char32_t>(decomposed[0]) == c)) {
            std::u32string plain(decomposed, decomposed + length);
            // A compatibility form only where it gives printable characters of its own.
            if (std::none_of(plain.begin(), plain.end(), [](char32_t p) { return is_control(p) || is_invisible(p); }))
                return plain;
        }
    }
    return {};
}

Modifier modifier_of(char32_t c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return Modifier::variation;
    if (c >= 0x1F3FB && c <= 0x1F3FF) return Modifier::skin_tone;
    if (c == 0x20E3) return Modifier::keycap;
    if (c >= 0xE0020 && c <= 0xE007F) return Modifier::tag;
    return Modifier::none;
}

std::string invisible_name(char32_t c) {
    switch (c) {
        case 0x00AD: return "soft hyphen";
        case 0x034F: return "combining grapheme joiner";
        case 0x200B: return "zero width space";
        case 0x200C: return "zero width non-joiner";
        case 0x200D: return "zero width joiner";
        case 0x200E: return "left-to-right mark";
        case 0x200F: return "right-to-left mark";
        case 0x2028: return "line separator";
        case 0x2029: return "paragraph separator";
        case 0x2060: return "word joiner";
        case 0xFEFF: return "zero width no-break space";
        case 0xE007F: return "cancel tag";
        default: break;
    }
    if (c >= 0xFE00 && c <= 0xFE0F) return "variation selector-" + std::to_string(c - 0xFE00 + 1);
    if (c >= 0xE0100 && c <= 0xE01EF) return "variation selector-" + std::to_string(c - 0xE0100 + 17);
    if (c >= 0xE0020 && c < 0xE007F) return "tag";
    return {};
}

}  // namespace brimshow
