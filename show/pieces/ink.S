// The ink piece: the text in inks of its own, each a palette entry for every one of a
// glyph's 24 rows (a gradient down the rows, or one colour), ink 0 the text's from its
// start and a TEXT_CODE_INK code choosing the ink of the glyphs after it. It takes
// over the core's painter (the builder puts a jump to over_video_paint_glyph at the
// core's video_paint_glyph): the core calls it as before, glyph by glyph, and it
// paints each with the ink that the text gives the glyph, row by row.
//
// Which glyph it paints it works out from where: the first call of a frame paints the
// band's first pixel (row 0, column 0), which gives the band's place in the window,
// and from there any call's row and column. It walks the text from the band's left
// edge, as the core's frame does, to the glyph under that column, taking the ink codes
// on the way; a frame's calls come left to right, so the walk goes on from the last
// glyph found, and starts again at the left edge when a call lies before it (the next
// part of a band that a bank boundary cuts). The ink at the left edge is the last ink
// code that scrolled past it, followed frame by frame; a text that starts again
// starts with ink 0.
//
// GlyphColours becomes a table of masks (FFh for a set bit, 0 for a clear one), and
// each pixel is its mask ANDed with the row's ink: the paper stays entry 0, the band's.
// The inks follow the piece, 24 bytes each; param_inks points at them.
    .code16
    .text
    .globl on_frame, over_video_paint_glyph, param_inks

#include "show/platform/dos/window_a.inc"

ROW_BYTES = 640
GLYPH_ENTRY_BYTES = 3
FIRST_CODE = 0x30
TEXT_END = 0x24
CODE_INK = 0x08        // TEXT_CODE_INK
INK_ROWS = 24
// core_scroll's fields (show/scroller/core_scroller.h)
CORE_SCROLL_LEFT = 0
CORE_SCROLL_LEFT_SKIP = 2
// show_assets' entries: the font and the text, offsets in the segment
FONT_ENTRY = 8
TEXT_ENTRY = 12

// HOOK_FRAME: the next call is a frame's first.
on_frame:
    movb $1, new_frame
    retl

// video_paint_glyph's own arguments (show/platform/dos/band_painter.S): EAX the glyph
// byte of the first pixel and the rows, EDX the window offset of that pixel, ECX the
// pixels a row, the first bit and the glyph's bytes a row.
over_video_paint_glyph:
    cmpb $0, masks_ready
    jne 1f
    pushl %eax
    pushl %ecx
    pushl %edx
    movb $0xFF, %al
    xorb %dl, %dl
    calll video_glyph_colours
    popl %edx
    popl %ecx
    popl %eax
    movb $1, masks_ready
1:  enter_window_a
    pushl %eax
    pushl %ecx
    cmpb $0, new_frame
    je 2f
    movb $0, new_frame
    movw %dx, band_offset
    call follow_left_edge
    movw $0x7FFF, cursor_x          // the walk starts again at the left edge
2:  movw %dx, %bp                   // BP: where the row starts
    movw %dx, %ax
    subw band_offset, %ax
    xorw %dx, %dx
    movw $ROW_BYTES, %cx
    divw %cx                        // AX: the band row, DX: the column
    pushw %ax
    call find_glyph
    popw %ax
    movzbw cursor_ink, %si          // the ink's entry for the first row painted
    movw %si, %bx
    shlw $3, %si
    shlw $4, %bx
    addw %bx, %si
    addw %ax, %si
    addw param_inks, %si
    movw %si, ink_row
    popl %ecx
    popl %eax
    movw %ax, %bx                   // BX: the glyph byte being painted
    shrl $16, %eax
    movb %al, paint_rows
    movw %cx, %dx                   // DX: pixels a row
    shrl $16, %ecx                  // CL: the first bit, CH: bytes a row
    movzbw %cl, %si
    addw $GlyphColours, %si
    movw %si, paint_first_entry
    movw $8, %ax                    // the first byte gives 8 - skip pixels, or fewer
    subb %cl, %al
    cmpw %ax, %dx
    jae 1f
    movw %dx, %ax
1:  movw %ax, paint_first
    subw %ax, %dx
    movw %dx, %ax
    shrw $3, %ax
    movw %ax, paint_whole           // whole bytes after the first
    andw $7, %dx
    movw %dx, paint_last            // pixels of the byte after those
    movzbw %ch, %cx                 // what is left of the row takes BX to the next row
    subw %ax, %cx
    decw %cx
    testw %dx, %dx
    jz 1f
    decw %cx
1:  movw %cx, paint_to_next_row
paint_each_row:
    movw ink_row, %si               // the row's ink in each byte of ink
    lodsb
    movw %si, ink_row
    movb %al, %ah
    movw %ax, ink
    movw %ax, ink + 2
    movw %bp, %di
    movzbw (%bx), %si
    shlw $3, %si
    addw paint_first_entry, %si
    movw paint_first, %cx
    call paint_masked
    incw %bx
    movw paint_whole, %dx
    testw %dx, %dx
    jz 3f
2:  movzbw (%bx), %si
    shlw $3, %si
    addw $GlyphColours, %si
    lodsl
    andl ink, %eax
    stosl
    lodsl
    andl ink, %eax
    stosl
    incw %bx
    decw %dx
    jnz 2b
3:  movw paint_last, %cx
    jcxz 4f
    movzbw (%bx), %si
    shlw $3, %si
    addw $GlyphColours, %si
    call paint_masked
    incw %bx
4:  addw paint_to_next_row, %bx
    addw $ROW_BYTES, %bp
    decb paint_rows
    jnz paint_each_row
    leave_window_a

// CX pixels of masks from DS:SI, each ANDed with the ink, to ES:DI.
paint_masked:
    jcxz 2f
1:  lodsb
    andb ink, %al
    stosb
    loop 1b
2:  retw

// The ink at the left edge follows the text there: the ink codes between where it
// stood in the last frame and where it stands now; from the text's start again when
// the text has started again.
follow_left_edge:
    pushw %dx
    movw core_scroll + CORE_SCROLL_LEFT, %dx
    movw left, %ax
    cmpw %ax, %dx
    jae 1f
    xorw %ax, %ax
    movb %al, left_ink
1:  movw show_assets + TEXT_ENTRY, %si
    addw %ax, %si                   // SI: the text at the old left edge
    addw show_assets + TEXT_ENTRY, %dx  // DX: at the new one
2:  cmpw %dx, %si
    jae 4f
    lodsb
    cmpb $FIRST_CODE, %al
    jae 2b
    cmpb $CODE_INK, %al
    jne 3f
    movb (%si), %ah
    movb %ah, left_ink
3:  shrb $3, %al                    // a code is 1 + code / 8 bytes
    movzbw %al, %ax
    addw %ax, %si
    jmp 2b
4:  subw show_assets + TEXT_ENTRY, %dx
    movw %dx, left
    popw %dx
    retw

// The glyph under column DX: the walk goes on from the last glyph found (cursor_at,
// its left end cursor_x, its ink cursor_ink), or from the left edge when the column
// lies before it.
find_glyph:
    movw cursor_x, %ax
    cmpw %ax, %dx
    jge 1f
    movw core_scroll + CORE_SCROLL_LEFT, %ax
    movw %ax, cursor_at
    movzbw core_scroll + CORE_SCROLL_LEFT_SKIP, %ax
    negw %ax
    movw %ax, cursor_x
    movb left_ink, %al
    movb %al, cursor_ink
1:  movw cursor_at, %si
    addw show_assets + TEXT_ENTRY, %si
2:  movzbw (%si), %bx
    cmpb $FIRST_CODE, %bl
    jae 4f
    cmpb $TEXT_END, %bl
    je 5f
    cmpb $CODE_INK, %bl
    jne 3f
    movb 1(%si), %al
    movb %al, cursor_ink
3:  shrw $3, %bx
    leaw 1(%bx, %si), %si
    jmp 2b
4:  subw $FIRST_CODE, %bx           // the glyph's width, from the font's directory
    movw %bx, %ax
    addw %bx, %bx
    addw %ax, %bx
    addw show_assets + FONT_ENTRY, %bx
    movzbw 2(%bx), %ax
    addw cursor_x, %ax
    cmpw %ax, %dx
    jl 5f
    movw %ax, cursor_x
    incw %si
    jmp 2b
5:  subw show_assets + TEXT_ENTRY, %si
    movw %si, cursor_at
    retw

    .data
param_inks:
    .word 0
band_offset:
    .word 0
left:                               // the left edge as last followed, and its ink
    .word 0
cursor_at:
    .word 0
cursor_x:
    .word 0
ink_row:
    .word 0
ink:
    .long 0
paint_first_entry:
    .word 0
paint_first:
    .word 0
paint_whole:
    .word 0
paint_last:
    .word 0
paint_to_next_row:
    .word 0
new_frame:
    .byte 1
masks_ready:
    .byte 0
left_ink:
    .byte 0
cursor_ink:
    .byte 0
paint_rows:
    .byte 0

    .section .note.GNU-stack, "", @progbits
