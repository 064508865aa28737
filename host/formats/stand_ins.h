// What both texts do with the characters people paste that a font or code page 866
// lacks: the stand-ins that show them as plain characters, the characters that show
// nothing, and those that only modify the character before them (an emoji's variation
// selector, skin tone, keycap or flag tags), which fold into it.
#pragma once

#include <string>

namespace brimshow {

// A character that shows nothing of its own (a zero-width space or joiner, a
// direction mark, a soft hyphen, a byte order mark inside the text, a tag): text
// copied from a web page, a word processor or a phone carries them unseen.
bool is_invisible(char32_t c);

// A combining mark, which is drawn on the character before it.
bool is_combining_mark(char32_t c);

// What stands in for a character that a font or code page 866 lacks: signs that have
// a plain form (typographic quotes the straight ones, dashes the hyphen, "…" three
// full stops), a letter with a diacritic its base letter (by Unicode decomposition),
// a wide or ligature form its plain letters (by compatibility decomposition), any
// space a space. Empty when there is none; an invisible character has none.
std::u32string stand_in_of(char32_t c);

// How a character modifies the one before it, if it does.
enum class Modifier {
    none,
    variation,  // U+FE00 to U+FE0F and U+E0100 to U+E01EF: text or emoji style, a glyph variant
    skin_tone,  // U+1F3FB to U+1F3FF, the emoji modifiers
    keycap,     // U+20E3, the enclosing keycap after a digit, "#" or "*"
    tag,        // U+E0020 to U+E007F, the tags that name a flag's region, and their end
};
Modifier modifier_of(char32_t c);

// The character's name where it shows nothing, so that a message need not quote it:
// "zero width joiner"; empty for one we do not name.
std::string invisible_name(char32_t c);

}  // namespace brimshow
