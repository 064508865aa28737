/*
 * CLOCKS.COM: measures the two clocks a show could keep its pace by, on whatever
 * engine runs it, against the BIOS's own tick (0040:006Ch, 18.2 Hz).
 *
 * In VBE mode 101h, the show's, it reads the VGA's input status (3DAh) as fast as it
 * can for BIOS_TICKS ticks of the BIOS, counting its reads, the changes of bit 3
 * (the vertical retrace) and the retraces that begin (bit 3 going from 0 to 1). Over
 * the same time it counts the ticks of the 8253's channel 0 set to the show's own
 * rate (divisor CLOCK_DIVISOR), in an INT 08h handler of its own that passes the
 * BIOS its 18.2 Hz as the show's clock piece does. Then it puts back the timer, the
 * vector and text mode, and prints one line:
 *   CLOCKS bios 36 timer 138 retraces 118 reads 1234567 changes 236
 * A retrace that keeps time changes twice a retrace; one that flips on every read
 * changes about as often as it is read. Exit code 0.
 *
 * Built with `gcc -m16 -c` and linked by clocks.ld
 * into a flat image at 0100h.
 */
        .code16
        .text
        .globl  _start

BIOS_TICKS      = 36            /* about two seconds */
CLOCK_DIVISOR   = 17045         /* 70.0 Hz, as made shows tick */
BIOS_DATA       = 0x40
BIOS_TICK       = 0x6C
INPUT_STATUS    = 0x3DA
RETRACE         = 0x08

_start:
        cld
        /* The show's mode, then our timer. */
        mov     $0x4F02, %ax
        mov     $0x101, %bx
        int     $0x10
        mov     $0x3508, %ax
        int     $0x21
        mov     %bx, bios_timer
        mov     %es, bios_timer + 2
        push    %ds
        pop     %es
        mov     $0x2508, %ax
        mov     $timer_interrupt, %dx
        int     $0x21
        mov     $CLOCK_DIVISOR, %dx
        call    set_rate

        /* From the start of a BIOS tick to the start of the BIOS_TICKS-th after it. */
        mov     $BIOS_DATA, %ax
        mov     %ax, %fs
        mov     %fs:BIOS_TICK, %bx
1:      cmp     %fs:BIOS_TICK, %bx
        je      1b
        movw    $0, timer_ticks
        mov     %fs:BIOS_TICK, %bx
        add     $BIOS_TICKS, %bx
        mov     $INPUT_STATUS, %dx
        in      %dx, %al
        and     $RETRACE, %al
        mov     %al, %ah                /* AH: bit 3 as last read */
        xor     %esi, %esi              /* ESI: reads */
        xor     %edi, %edi              /* EDI: changes */
        xor     %ebp, %ebp              /* EBP: retraces begun */
2:      in      %dx, %al
        inc     %esi
        and     $RETRACE, %al
        cmp     %al, %ah
        je      3f
        inc     %edi
        mov     %al, %ah
        test    %al, %al
        jz      3f
        inc     %ebp
3:      cmp     %fs:BIOS_TICK, %bx
        jne     2b
        mov     timer_ticks, %cx
        mov     %cx, ticks_counted
        mov     %ebp, retraces
        mov     %esi, reads
        mov     %edi, changes

        /* Everything back: the rate, the vector, text mode. */
        xor     %dx, %dx
        call    set_rate
        push    %ds
        mov     $0x2508, %ax
        lds     bios_timer, %dx
        int     $0x21
        pop     %ds
        mov     $0x0003, %ax
        int     $0x10

        mov     $line, %di
        mov     $word_bios, %si
        call    copy
        mov     $BIOS_TICKS, %eax
        call    decimal
        mov     $word_timer, %si
        call    copy
        movzwl  ticks_counted, %eax
        call    decimal
        mov     $word_retraces, %si
        call    copy
        mov     retraces, %eax
        call    decimal
        mov     $word_reads, %si
        call    copy
        mov     reads, %eax
        call    decimal
        mov     $word_changes, %si
        call    copy
        mov     changes, %eax
        call    decimal
        mov     $word_end, %si
        call    copy
        mov     $0x0900, %ax
        mov     $line, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

/* Channel 0 to the divisor in DX (0: 65,536), no interrupt between its bytes. */
set_rate:
        pushf
        cli
        mov     $0x36, %al
        out     %al, $0x43
        mov     %dl, %al
        out     %al, $0x40
        mov     %dh, %al
        out     %al, $0x40
        popf
        ret

/* IRQ 0: counts, and passes the BIOS one tick in every 65,536 of the timer's input. */
timer_interrupt:
        push    %ax
        incw    %cs:timer_ticks
        addw    $CLOCK_DIVISOR, %cs:bios_share
        jc      1f
        mov     $0x20, %al
        out     %al, $0x20
        pop     %ax
        iret
1:      pop     %ax
        ljmp    *%cs:bios_timer

/* The NUL-ended words at SI to DI, and DI past them. */
copy:
1:      lodsb
        test    %al, %al
        jz      2f
        stosb
        jmp     1b
2:      ret

/* EAX in decimal at DI, and DI past it. */
decimal:
        push    %ecx
        push    %edx
        push    %ebx
        mov     $10, %ebx
        xor     %ecx, %ecx
1:      xor     %edx, %edx
        div     %ebx
        push    %dx
        inc     %cx
        test    %eax, %eax
        jnz     1b
2:      pop     %ax
        add     $'0', %al
        stosb
        loop    2b
        pop     %ebx
        pop     %edx
        pop     %ecx
        ret

word_bios:      .asciz "CLOCKS bios "
word_timer:     .asciz " timer "
word_retraces:  .asciz " retraces "
word_reads:     .asciz " reads "
word_changes:   .asciz " changes "
word_end:       .asciz "\r\n$"

        .data
timer_ticks:    .word 0
bios_share:     .word 0
bios_timer:     .long 0

        .bss
ticks_counted:  .skip 2
retraces:       .skip 4
reads:          .skip 4
changes:        .skip 4
line:           .skip 128
