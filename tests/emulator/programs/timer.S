/*
 * TIMER.COM: a timer interrupt of its own, as a show with music installs one.
 *
 * It takes INT 08h through DOS (35h, 25h), programs the 8253's counter 0 to the
 * count at 0104h (mode 3), and counts ticks in its handler until it has counted
 * the number at 0106h, waiting for each with STI and HLT. The handler keeps DOS's
 * clock right: it adds the count to a running total and chains to the BIOS's
 * handler each time the total passes 65536 (a whole BIOS tick), and otherwise
 * sends the PIC its EOI itself. With bit 0 of 0108h set it writes the tick's low
 * byte to OPL2 register A0h on each tick. Then it puts the rate and the vector
 * back and ends. What it counted it leaves at 010Ah for the test to read.
 */
        .code16
        .text
        .globl  _start
_start:
        jmp     main
        .org    _start + 4
count:          .word   8523    /* 0104h: counter 0's count: 140 Hz */
wanted:         .word   280     /* 0106h: ticks to count */
options:        .word   0       /* 0108h: bit 0: an OPL2 write each tick */
ticks:          .word   0       /* 010Ah: ticks counted */
chained:        .word   0       /* 010Ch: ticks passed on to the BIOS */
bios_before:    .long   0       /* 010Eh: 0040:006Ch at the start */
bios_after:     .long   0       /* 0112h: and at the end */
old_vector:     .long   0       /* 0116h */
total:          .word   0

OPL     = 0x388
PIC     = 0x20
EOI     = 0x20
PIT_CONTROL = 0x43
PIT_COUNTER0 = 0x40
COUNTER0_MODE3 = 0x36           /* counter 0, LSB then MSB, mode 3 */

handler:
        push    %ax
        push    %dx
        incw    %cs:ticks
        testb   $1, %cs:options
        jz      1f
        mov     $OPL, %dx
        mov     $0xA0, %al
        out     %al, %dx
        inc     %dx
        mov     %cs:ticks, %al
        out     %al, %dx
1:      mov     %cs:count, %ax
        or      %ax, %ax
        jz      2f                      /* 65536: every tick is the BIOS's */
        add     %ax, %cs:total
        jc      2f
        mov     $EOI, %al
        out     %al, $PIC
        pop     %dx
        pop     %ax
        iret
2:      incw    %cs:chained
        pop     %dx
        pop     %ax
        ljmp    *%cs:old_vector

main:
        xor     %ax, %ax
        mov     %ax, %es
        mov     %es:0x46C, %eax
        mov     %eax, bios_before
        mov     $0x3508, %ax
        int     $0x21
        mov     %bx, old_vector
        mov     %es, old_vector + 2
        mov     $0x2508, %ax
        mov     $handler, %dx
        int     $0x21
        cli
        mov     $COUNTER0_MODE3, %al
        out     %al, $PIT_CONTROL
        mov     count, %ax
        out     %al, $PIT_COUNTER0
        mov     %ah, %al
        out     %al, $PIT_COUNTER0
        sti
wait:   hlt
        mov     ticks, %ax
        cmp     wanted, %ax
        jb      wait
        cli
        mov     $COUNTER0_MODE3, %al
        out     %al, $PIT_CONTROL
        xor     %al, %al
        out     %al, $PIT_COUNTER0
        out     %al, $PIT_COUNTER0
        push    %ds
        mov     $0x2508, %ax
        lds     old_vector, %dx
        int     $0x21
        pop     %ds
        sti
        xor     %ax, %ax
        mov     %ax, %es
        mov     %es:0x46C, %eax
        mov     %eax, bios_after
        int     $0x20
