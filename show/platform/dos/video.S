// The two loops that write video memory, by hand: the picture's run-length unpacking
// and the glyph painter. GCC's 16-bit code spends several instructions and prefixes
// on every pixel; these spend one to three. Both write through ES = A000h, set on
// entry and put back on exit, since compiled code relies on ES = DS.
//
// Called from GCC's -m16 code with -mregparm=3: arguments in EAX, EDX and ECX,
// 32-bit CALL and RET, EBX, ESI, EDI and EBP preserved.
//
// Each routine and its data stand in sections of their own, so that an image which
// does not call a routine can leave it out (the core links with --gc-sections).
    .code16

#include "show/platform/dos/window_a.inc"

// ---- The glyph painter -----------------------------------------------------------
//
// void video_glyph_rows(const uint8_t* glyph, uint16_t destination, uint32_t clip_skip)
//
// Paints glyph columns skip to 23 of each of the 24 rows, row r from destination +
// 640 r on, each pixel only while its offset is below clip + 640 r (clip in the low
// word of clip_skip, skip in bits 16 to 23). A row ends at its first clipped pixel.
//
// Every glyph byte b is copied from GlyphColours[b], its eight pixels already in
// colour, with MOVSB: one compare, one branch and one MOVSB a pixel. A row is
// unrolled, 24 pixels in three sections of eight; a glyph enters each row at the
// pixel its skip names, with SI already inside that byte's entry of the table. The
// sections' branches reach the row's end through a jump before them, as a short
// branch reaches no further than 127 bytes.

GLYPH_ROWS = 24
ROW_BYTES = 640

    .macro pixel n, exit
glyph_pixel_\n:
    cmpw %dx, %di
    jae \exit
    movsb
    .endm

    .macro load_byte index
    movzbw \index(%bx), %si
    shlw $3, %si
    addw $GlyphColours, %si
    .endm

    .section .text.glyph_rows, "ax"
    .globl video_glyph_rows
video_glyph_rows:
    enter_window_a
    movw %ax, %bx                 // BX: the glyph's current row
    movw %dx, %bp                 // BP: where the row starts
    movw %cx, %dx                 // DX: the clip for the row
    shrl $16, %ecx
    movzbw %cl, %si               // the skip: pixel skip % 8 of byte skip / 8
    movw %si, %di
    shlw $1, %di
    movw glyph_entries(%di), %di
    movw %di, glyph_entry
    movw %si, %ax
    andw $7, %si
    addw $GlyphColours, %si
    movw %si, glyph_table
    shrw $3, %ax                  // AX: the byte that each row starts with
    movw $GLYPH_ROWS, %cx
glyph_row:
    movw %bp, %di
    movw %ax, %si
    movzbw (%bx,%si), %si
    shlw $3, %si
    addw glyph_table, %si
    jmpw *glyph_entry
glyph_row_cut:
    jmp glyph_row_done
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
    pixel \n, glyph_row_cut
    .endr
    load_byte 1
    .irp n, 8, 9, 10, 11, 12, 13, 14, 15
    pixel \n, glyph_row_cut
    .endr
    load_byte 2
    .irp n, 16, 17, 18, 19, 20, 21, 22, 23
    pixel \n, glyph_row_done
    .endr
glyph_row_done:
    addw $3, %bx
    addw $ROW_BYTES, %bp
    addw $ROW_BYTES, %dx
    decw %cx
    jnz glyph_row
    leave_window_a

// void video_glyph_colours(uint8_t ink, uint8_t paper)
//
// Fills GlyphColours: for each glyph byte, its eight pixels from bit 7 on, ink for a
// set bit and paper for a clear one.
    .section .text.glyph_colours, "ax"
    .globl video_glyph_colours
video_glyph_colours:
    cld
    pushl %edi
    pushl %ebx
    movw $GlyphColours, %di
    movb %al, %dh                 // DH: ink, DL: paper
    xorw %bx, %bx                 // BL: the glyph byte, round to 0 again
1:  movb %bl, %bh                 // BH: its bits, shifted out from the top
    movb $8, %cl
2:  movb %dl, %al
    shlb $1, %bh
    jnc 3f
    movb %dh, %al
3:  stosb
    decb %cl
    jnz 2b
    incb %bl
    jnz 1b
    popl %ebx
    popl %edi
    retl

    .section .rodata.glyph_rows, "a"
glyph_entries:
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23
    .word glyph_pixel_\n
    .endr

    .section .bss.glyph_rows, "aw", @nobits
glyph_table:
    .skip 2
glyph_entry:
    .skip 2
    .section .bss.glyph_colours, "aw", @nobits
    .globl GlyphColours
GlyphColours:
    .skip 256 * 8

// ---- The picture's unpacking ---------------------------------------------------------
//
// const uint8_t* video_unpack_window(const uint8_t* source, uint16_t stop, PendingRun* pending)
//
// Unpacks run-length bytes from `source` into window A from offset 0 until the offset
// reaches `stop` (0: the window's end, where it wraps). A byte below C0h is one pixel;
// C0h to FFh carries a count in its low six bits for the colour byte after it, and a
// count of 0 writes nothing. A run that would pass `stop` is written up to it, and
// what is left of it goes into *pending, to be written first at offset 0 of the next
// window. Returns where the stream goes on.

    .section .text.unpack, "ax"
    .globl video_unpack_window
video_unpack_window:
    enter_window_a
    movw %ax, %si
    movw %cx, %bx                 // BX: the pending run, count then colour
    movzwl %dx, %edx              // EDX: stop, 65,536 for the window's end
    testw %dx, %dx
    jnz 1f
    movl $0x10000, %edx
1:  xorw %di, %di
    movzbl (%bx), %ecx
    movb 1(%bx), %al
    movb $0, (%bx)
    rep stosb
unpack_next:
    lodsb
    cmpb $0xC0, %al
    jae unpack_run
    stosb
    cmpw %dx, %di
    jne unpack_next
    jmp unpack_done
unpack_run:
    movzbl %al, %ecx
    andb $0x3F, %cl
    lodsb
    movzwl %di, %ebp              // how far the run would reach past the stop
    addl %ecx, %ebp
    subl %edx, %ebp
    jg unpack_split
    rep stosb
    cmpw %dx, %di
    jne unpack_next
    jmp unpack_done
unpack_split:
    subw %bp, %cx
    rep stosb
    movw %bp, %cx
    movb %cl, (%bx)
    movb %al, 1(%bx)
unpack_done:
    movzwl %si, %eax
    leave_window_a

    .section .note.GNU-stack, "", @progbits
