// The clock piece: one timer for the pace (and, later, the fades, the pauses and the
// music). It hooks INT 08h through DOS, sets the 8253's channel 0 to the rate of the
// core's clock_divisor (in its table), counts the ticks into the core's clock_ticks and calls the core's
// tick hook on each. The BIOS's own handler still runs at its 18.2 Hz: each tick adds
// the divisor to a 16-bit share, and every time the share passes 65,536 (one BIOS
// tick's worth of the timer's input clock) the tick goes on to the BIOS's handler,
// which counts DOS's time and ends the interrupt; the other ticks end it here. On the
// way out the rate goes back to the BIOS's (divisor 0, that is 65,536) and the vector
// to the BIOS's handler. Ctrl-C gets an empty handler while the show runs, so that
// DOS cannot end the program with the vector still ours; DOS puts its own back when
// the program ends.
    .code16
    .text
    .globl on_start, on_exit

TIMER_VECTOR = 0x08
BREAK_VECTOR = 0x23
DOS_SET_VECTOR = 0x25
DOS_GET_VECTOR = 0x35
PIT_COMMAND = 0x43
PIT_CHANNEL_0 = 0x40
CHANNEL_0_SQUARE_WAVE = 0x36  // channel 0, low byte then high, mode 3, binary
PIC_COMMAND = 0x20
END_OF_INTERRUPT = 0x20

// HOOK_START: the handler in, then the rate.
on_start:
    pushl %ebx
    pushl %ebp
    movw $(DOS_GET_VECTOR << 8 | TIMER_VECTOR), %ax
    int $0x21
    movw %bx, bios_timer
    movw %es, bios_timer + 2
    pushw %ds
    popw %es
    movw $(DOS_SET_VECTOR << 8 | TIMER_VECTOR), %ax
    movw $timer_interrupt, %dx
    int $0x21
    movw $(DOS_SET_VECTOR << 8 | BREAK_VECTOR), %ax
    movw $ignore_break, %dx
    int $0x21
    movw core_clock_divisor, %dx
    call set_rate
    movb $1, installed
    popl %ebp
    popl %ebx
    retl

// HOOK_EXIT: the BIOS's handler back, then its rate. Nothing to do if HOOK_START
// never ran.
on_exit:
    cmpb $0, installed
    je 1f
    movb $0, installed
    pushl %ebx
    pushl %ebp
    pushw %ds
    movw $(DOS_SET_VECTOR << 8 | TIMER_VECTOR), %ax
    ldsw bios_timer, %dx
    int $0x21
    popw %ds
    xorw %dx, %dx
    call set_rate
    popl %ebp
    popl %ebx
1:  retl

// Channel 0 to the divisor in DX, with no interrupt between its two bytes.
set_rate:
    pushfw
    cli
    movb $CHANNEL_0_SQUARE_WAVE, %al
    outb %al, $PIT_COMMAND
    movb %dl, %al
    outb %al, $PIT_CHANNEL_0
    movb %dh, %al
    outb %al, $PIT_CHANNEL_0
    popfw
    retw

// IRQ 0. Whatever it interrupts, it reaches its own data through CS, and the core's
// hook with DS = ES = CS and the registers that the compiler's code may change saved.
timer_interrupt:
    pushw %ax
    incw %cs:clock_ticks
    movw %cs:core_clock_divisor, %ax
    addw %ax, %cs:bios_share
    jc 1f
    movb $END_OF_INTERRUPT, %al
    outb %al, $PIC_COMMAND
    jmp 2f
1:  pushfw
    lcallw *%cs:bios_timer
2:  pushl %eax
    pushl %ecx
    pushl %edx
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    cld
    movzwl core_tick_hook, %eax
    calll *%eax
    popw %es
    popw %ds
    popl %edx
    popl %ecx
    popl %eax
    popw %ax
    iretw

ignore_break:
    iretw

    .data
bios_share:
    .word 0
bios_timer:
    .long 0
installed:
    .byte 0

    .section .note.GNU-stack, "", @progbits
