// The closing-font piece: once the show is back in text mode, it loads into the VGA's
// text font the 8 x 16 glyphs of code page 866 that the closing screen uses, so that
// it reads right whatever code page DOS has loaded. The builder lays the glyphs down
// behind the piece and points param_glyphs at them: runs of characters with
// consecutive codes, each a count (1 to 255), the first code and 16 bytes a glyph,
// top row first, bit 7 the leftmost pixel; a count of 0 ends them. The font stays
// loaded after the show, until the next mode set (MODE CO80) or the next reboot.
    .code16
    .text
    .globl on_text_mode, param_glyphs

LOAD_USER_FONT = 0x1110  // INT 10h: ES:BP glyphs, CX of them from code DX, BH bytes each, block BL
GLYPH_BYTES = 16

on_text_mode:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movw param_glyphs, %si
1:  movzbw (%si), %cx
    jcxz 2f
    movzbw 1(%si), %dx
    leaw 2(%si), %bp
    movw $LOAD_USER_FONT, %ax
    movw $(GLYPH_BYTES << 8), %bx
    pushw %si
    pushw %cx
    int $0x10
    popw %cx
    popw %si
    shlw $4, %cx
    addw %cx, %si
    addw $2, %si
    jmp 1b
2:  popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

    .data
param_glyphs:
    .word 0

    .section .note.GNU-stack, "", @progbits
