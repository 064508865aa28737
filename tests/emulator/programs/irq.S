/*
 * IRQ.COM: when the PIC and the processor hold an interrupt back. A handler of its
 * own counts ticks of counter 0 at about 2 kHz; then, with each way of holding
 * them back in turn, it busies itself for some ticks' time and notes the count:
 *   with IF clear, none comes; STI lets the one that waited in through, and the
 *     rest were lost;
 *   with IRQ 0 masked at the PIC, none comes; unmasking lets the waiting one in;
 *   with the handler sending no EOI, one comes and no more; the EOI lets the next in.
 * The six counts are left at 0104h, each since the phase began.
 */
        .code16
        .text
        .globl  _start
_start:
        jmp     main
        .org    _start + 4
counts:         .word   0, 0, 0, 0, 0, 0        /* 0104h */
ticks:          .word   0
no_eoi:         .byte   0
old_vector:     .long   0

COUNT   = 596                   /* 2002 Hz */

handler:
        push    %ax
        incw    %cs:ticks
        cmpb    $0, %cs:no_eoi
        jne     1f
        mov     $0x20, %al
        out     %al, $0x20
1:      pop     %ax
        iret

/* Some five ticks' time: two rounds of 65,536 LOOPs. */
busy:
        push    %cx
        xor     %cx, %cx
1:      loop    1b
2:      loop    2b
        pop     %cx
        ret

main:
        mov     $0x3508, %ax
        int     $0x21
        mov     %bx, old_vector
        mov     %es, old_vector + 2
        mov     $0x2508, %ax
        mov     $handler, %dx
        int     $0x21
        cli
        mov     $0x36, %al
        out     %al, $0x43
        mov     $COUNT & 0xFF, %al
        out     %al, $0x40
        mov     $COUNT >> 8, %al
        out     %al, $0x40

        /* IF clear: ticks waits, then STI and two instructions. */
        movw    $0, ticks
        call    busy
        mov     ticks, %ax
        mov     %ax, counts
        sti
        nop
        nop
        mov     ticks, %ax
        mov     %ax, counts + 2

        /* IRQ 0 masked. */
        cli
        movw    $0, ticks
        in      $0x21, %al
        or      $1, %al
        out     %al, $0x21
        sti
        call    busy
        mov     ticks, %ax
        mov     %ax, counts + 4
        in      $0x21, %al
        and     $0xFE, %al
        out     %al, $0x21
        nop
        mov     ticks, %ax
        mov     %ax, counts + 6

        /* No EOI from the handler. */
        cli
        movw    $0, ticks
        movb    $1, no_eoi
        sti
        call    busy
        mov     ticks, %ax
        mov     %ax, counts + 8
        movb    $0, no_eoi
        mov     $0x20, %al
        out     %al, $0x20
        nop
        mov     ticks, %ax
        mov     %ax, counts + 10

        cli
        mov     $0x36, %al
        out     %al, $0x43
        xor     %al, %al
        out     %al, $0x40
        out     %al, $0x40
        push    %ds
        mov     $0x2508, %ax
        lds     old_vector, %dx
        int     $0x21
        pop     %ds
        sti
        int     $0x20
