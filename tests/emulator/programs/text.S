/*
 * TEXT.COM: a closing screen of its own. It sets text mode 03h, loads two glyphs of
 * 16 rows for characters 80h and 81h into the VGA's font (INT 10h AX = 1110h), writes
 * characters and attributes straight into B800:0000, puts the cursor at row 5,
 * column 10 (INT 10h AH = 02h) and reads it back (AH = 03h). Then it checks for a
 * key with INT 16h AH = 01h until there is one, takes it with AH = 00h, and waits
 * for a second with AH = 00h. The cursor's place and shape and the two keys are
 * left at 0104h.
 */
        .code16
        .text
        .globl  _start
_start:
        jmp     main
        .org    _start + 4
cursor:         .word   0       /* 0104h: DX of AH = 03h */
shape:          .word   0       /* 0106h: CX of AH = 03h */
first_key:      .word   0       /* 0108h */
second_key:     .word   0       /* 010Ah */
checks:         .word   0       /* 010Ch: AH = 01h calls until the first key */

glyphs:
        /* 80h: a frame of 8 x 16; 81h: a checkerboard. */
        .byte   0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81
        .byte   0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF
        .byte   0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55
        .byte   0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55
cells:
        /* character, attribute: A in yellow on blue, the two glyphs, a blinking one */
        .byte   'A', 0x1E, 0x80, 0x4F, 0x81, 0x2A, 'B', 0x9C
cells_end:

main:
        mov     $0x0003, %ax
        int     $0x10
        push    %bp
        mov     $glyphs, %bp
        mov     $2, %cx
        mov     $0x80, %dx
        mov     $0x1000, %bx            /* BH = 16 rows, BL = block 0 */
        mov     $0x1110, %ax
        int     $0x10
        pop     %bp
        push    %es
        mov     $0xB800, %ax
        mov     %ax, %es
        xor     %di, %di
        mov     $cells, %si
        mov     $cells_end - cells, %cx
        cld
        rep movsb
        pop     %es
        mov     $0x02, %ah
        xor     %bh, %bh
        mov     $0x050A, %dx
        int     $0x10
        mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10
        mov     %dx, cursor
        mov     %cx, shape
1:      incw    checks
        mov     $0x01, %ah
        int     $0x16
        jz      1b
        mov     $0x00, %ah
        int     $0x16
        mov     %ax, first_key
        mov     $0x00, %ah
        int     $0x16
        mov     %ax, second_key
        int     $0x20
