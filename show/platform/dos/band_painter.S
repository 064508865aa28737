// The core's glyph painter: glyphs of any width up to 48, cut to a range of columns
// and rows that the caller works out once per glyph, so that no pixel waits on a
// compare. Writes through ES = A000h, set on entry and put back on exit.
    .code16

#include "show/platform/dos/window_a.inc"

ROW_BYTES = 640

// void video_paint_glyph(uint32_t source_rows, uint16_t destination, uint32_t shape)
//
// source_rows: the glyph byte that holds the first pixel to paint, in its first row
// to paint, in the low word; how many rows to paint (1 to 24) in bits 16 to 23.
// destination: the window offset of that first pixel; each next row 640 bytes on.
// shape: the pixels to paint in each row (1 to 48) in the low word, which bit of the
// first byte holds the first of them (0 for bit 7, up to 7) in bits 16 to 23, and the
// glyph's bytes a row in bits 24 to 31.
//
// A glyph byte b is copied from GlyphColours[b], its eight pixels already in colour:
// the first byte of a row from its entry's pixel `skip` on with REP MOVSB, each whole
// byte after it with two MOVSD, the last part of one with REP MOVSB again. The row's
// three counts are worked out once for all rows.
    .section .text.paint_glyph, "ax"
    .globl video_paint_glyph
video_paint_glyph:
    enter_window_a
    movw %ax, %bx                 // BX: the glyph byte being painted
    shrl $16, %eax
    movb %al, paint_rows
    movw %dx, %bp                 // BP: where the row starts
    movw %cx, %dx                 // DX: pixels a row
    shrl $16, %ecx                // CL: the first bit, CH: bytes a row
    movzbw %cl, %si
    addw $GlyphColours, %si
    movw %si, paint_first_entry
    movw $8, %ax                  // the first byte gives 8 - skip pixels, or fewer
    subb %cl, %al
    cmpw %ax, %dx
    jae 1f
    movw %dx, %ax
1:  movw %ax, paint_first
    subw %ax, %dx
    movw %dx, %ax
    shrw $3, %ax
    movw %ax, paint_whole         // whole bytes after the first
    andw $7, %dx
    movw %dx, paint_last          // pixels of the byte after those
    // Bytes read in a row: the first, the whole ones and the last if it has pixels;
    // what is left of the row takes BX to the next row's first byte.
    movzbw %ch, %cx
    subw %ax, %cx
    decw %cx
    testw %dx, %dx
    jz 1f
    decw %cx
1:  movw %cx, paint_to_next_row
paint_each_row:
    movw %bp, %di
    movzbw (%bx), %si
    shlw $3, %si
    addw paint_first_entry, %si
    movw paint_first, %cx
    rep movsb
    incw %bx
    movw paint_whole, %dx
    testw %dx, %dx
    jz 3f
2:  movzbw (%bx), %si
    shlw $3, %si
    addw $GlyphColours, %si
    movsl
    movsl
    incw %bx
    decw %dx
    jnz 2b
3:  movw paint_last, %cx
    jcxz 4f
    movzbw (%bx), %si
    shlw $3, %si
    addw $GlyphColours, %si
    rep movsb
    incw %bx
4:  addw paint_to_next_row, %bx
    addw $ROW_BYTES, %bp
    decb paint_rows
    jnz paint_each_row
    leave_window_a

    .section .bss.paint_glyph, "aw", @nobits
paint_first_entry:
    .skip 2
paint_first:
    .skip 2
paint_whole:
    .skip 2
paint_last:
    .skip 2
paint_to_next_row:
    .skip 2
paint_rows:
    .skip 1

    .section .note.GNU-stack, "", @progbits
