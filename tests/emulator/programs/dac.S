/*
 * DAC.COM: a fade through the DAC's ports, paced by the BIOS's clock alone. Eight
 * times it waits for the BIOS's tick with STI and HLT (the BIOS's own handler takes
 * IRQ 0), then writes DAC register 1 through 3C8h and 3C9h, a step brighter each
 * time (red 8 a step, green 4, blue 2; the last red of 70 is more than the DAC's six
 * bits keep). Then it reads register 1 back through 3C7h and 3C9h, with the DAC's
 * state before and after, into 0104h.
 */
        .code16
        .text
        .globl  _start
_start:
        jmp     main
        .org    _start + 4
back:           .byte   0, 0, 0 /* 0104h: register 1 read back */
state_write:    .byte   0       /* 0107h: 3C7h after the writes */
state_read:     .byte   0       /* 0108h: 3C7h after the read index */
index_after:    .byte   0       /* 0109h: 3C8h after the writes */

main:
        xor     %bx, %bx
        sti
1:      hlt
        mov     $0x3C8, %dx
        mov     $1, %al
        out     %al, %dx
        inc     %dx
        mov     %bl, %al
        shl     $3, %al
        cmp     $7, %bl
        jne     2f
        mov     $70, %al
2:      out     %al, %dx
        mov     %bl, %al
        shl     $2, %al
        out     %al, %dx
        mov     %bl, %al
        shl     $1, %al
        out     %al, %dx
        inc     %bx
        cmp     $8, %bx
        jb      1b
        mov     $0x3C7, %dx
        in      %dx, %al
        mov     %al, state_write
        mov     $0x3C8, %dx
        in      %dx, %al
        mov     %al, index_after
        mov     $0x3C7, %dx
        mov     $1, %al
        out     %al, %dx
        in      %dx, %al
        mov     %al, state_read
        mov     $0x3C9, %dx
        mov     $back, %di
        mov     $3, %cx
        rep insb
        int     $0x20
