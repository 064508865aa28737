/*
 * ADLIB.COM: the usual AdLib detection. Both timers stopped and the flags reset,
 * the status must read 0 in its top three bits; timer 1 started at FFh (one step
 * of 80 microseconds), and at least 80 microseconds later (counted on the 8253's
 * counter 0, latched), it must read C0h there. The timers are reset again, and the
 * exit code says 1 for a chip found, 0 for none. The two status bytes are left at
 * 0104h and 0105h.
 */
        .code16
        .text
        .globl  _start
_start:
        jmp     main
        .org    _start + 4
first:          .byte   0       /* 0104h */
second:         .byte   0       /* 0105h */

OPL     = 0x388

/* Register AH gets AL. */
opl_write:
        push    %dx
        mov     $OPL, %dx
        xchg    %al, %ah
        out     %al, %dx
        inc     %dx
        xchg    %al, %ah
        out     %al, %dx
        pop     %dx
        ret

/* Counter 0 as it stands now, latched. */
timer_now:
        xor     %al, %al
        out     %al, $0x43
        in      $0x40, %al
        mov     %al, %ah
        in      $0x40, %al
        xchg    %al, %ah
        ret

main:
        mov     $0x0460, %ax
        call    opl_write
        mov     $0x0480, %ax
        call    opl_write
        mov     $OPL, %dx
        in      %dx, %al
        mov     %al, first
        mov     $0x02FF, %ax
        call    opl_write
        mov     $0x0421, %ax
        call    opl_write
        /* 96 clocks of the 8253 are 80.5 microseconds; in mode 3 it counts by two. */
        call    timer_now
        mov     %ax, %bx
1:      call    timer_now
        mov     %bx, %cx
        sub     %ax, %cx
        cmp     $2 * 97, %cx
        jb      1b
        mov     $OPL, %dx
        in      %dx, %al
        mov     %al, second
        mov     $0x0460, %ax
        call    opl_write
        mov     $0x0480, %ax
        call    opl_write
        movb    first, %al
        and     $0xE0, %al
        jnz     none
        movb    second, %al
        and     $0xE0, %al
        cmp     $0xC0, %al
        jne     none
        mov     $0x4C01, %ax
        int     $0x21
none:   mov     $0x4C00, %ax
        int     $0x21
