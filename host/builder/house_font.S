// Our own show's font as drawn, and the signs drawn for everyone's texts, carried so
// that a show made without a font of its own gets ours. The build assembles this
// file with assets/ on the include path.
    .section .rodata.house_font, "a"
    .globl house_font_art, house_font_art_end
house_font_art:
    .incbin "font.txt"
house_font_art_end:
    .globl house_signs_art, house_signs_art_end
house_signs_art:
    .incbin "signs.txt"
house_signs_art_end:

    .section .note.GNU-stack, "", @progbits
