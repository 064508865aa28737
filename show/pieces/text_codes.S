// The text-codes piece: the codes of the text that stop it, speed it or start it
// again (show/contract.h), each taken when the core hands it over, which is when the
// band reaches it: when it comes in at the band's right edge.
//
// - A pause stands the text still for its ticks, polling the keyboard once a tick so
//   that Esc ends the show at once; the clock's ticks of the pause are then given to
//   the scroller as gone (last_tick moves on by them), so that the pace holds on
//   either side of it, on a machine that draws a frame in less than a tick and on one
//   that does not.
// - A pace sets the scroller's step to its own times -tX.
// - Again puts the text back at its first glyph, its codes to be handed over anew and
//   the step the show started with; nothing else of the scroll changes, so that a
//   text that scrolled off its band comes in again as at the start.
    .code16
    .text
    .globl on_text_code

KEYBOARD_DATA = 0x60
ESC_PRESSED = 0x01
CODE_AGAIN = 0x01      // TEXT_CODE_AGAIN
CODE_PAUSE = 0x10      // TEXT_CODE_PAUSE
CODE_PACE = 0x11       // TEXT_CODE_PACE
// core_scroll's fields (show/scroller/core_scroller.h), core_table's pace
CORE_SCROLL_LEFT = 0
CORE_SCROLL_LEFT_SKIP = 2
CORE_SCROLL_STEP = 3
CORE_SCROLL_LAST_TICK = 5
CORE_SCROLL_HANDED = 8
CORE_TABLE_PACE = 8

// bool on_text_code(const uint8_t* code), the code in EAX: true when Esc ends the show.
on_text_code:
    pushl %ebx
    movw %ax, %bx
    movb (%bx), %al
    cmpb $CODE_PAUSE, %al
    je pause
    cmpb $CODE_PACE, %al
    je pace
    cmpb $CODE_AGAIN, %al
    je again
go_on:
    xorl %eax, %eax
    popl %ebx
    retl

pace:
    movw 1(%bx), %ax
    call times_speed
    movw %ax, core_scroll + CORE_SCROLL_STEP
    jmp go_on

again:
    xorw %ax, %ax
    movw %ax, core_scroll + CORE_SCROLL_LEFT
    movb %al, core_scroll + CORE_SCROLL_LEFT_SKIP
    movw %ax, core_scroll + CORE_SCROLL_HANDED
    // The show's own step: its pace times -tX, or -tX pixels a frame without one.
    movw core_table + CORE_TABLE_PACE, %ax
    testw %ax, %ax
    jnz 1f
    incw %ax
1:  call times_speed
    movw %ax, core_scroll + CORE_SCROLL_STEP
    jmp go_on

// The pause: CX ticks, from the tick in BX on; DX the tick last seen.
pause:
    movw 1(%bx), %cx
    movw clock_ticks, %bx
    movw %bx, %dx
    jcxz go_on
1:  cli
    cmpw clock_ticks, %dx
    jne 2f
    sti
    hlt
    jmp 1b
2:  movw clock_ticks, %dx
    sti
    inb $KEYBOARD_DATA, %al
    cmpb $ESC_PRESSED, %al
    je 3f
    movw %dx, %ax
    subw %bx, %ax
    cmpw %cx, %ax
    jb 1b
    addw %ax, core_scroll + CORE_SCROLL_LAST_TICK
    jmp go_on
3:  movl $1, %eax
    popl %ebx
    retl

// AX times the -tX step of the speed setting.
times_speed:
    movzbw speed_setting, %dx
    imulw %dx, %ax
    retw

    .section .note.GNU-stack, "", @progbits
