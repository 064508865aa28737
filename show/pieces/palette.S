// The palette piece: the DAC as the clock changes it. The picture is decoded while
// the DAC is black and faded in once it is whole; the show fades out before the
// closing screen, on Esc too; and the text's colours may cycle meanwhile. Every write
// to the DAC after the mode switch is made here, in the tick, so that no two writers
// ever share the DAC's ports: the show's own code only asks and waits.
//
// A fade of N ticks stands at t, 0 (black) to N (the palette), and every tick of it
// writes all 256 registers, each component v of the palette as v * (t * 256 / N) / 256
// (the palette as the core holds it, in six bits; prepare_palette made it so). The
// cycle moves a ring of n colours through m palette entries: every `ticks` ticks it
// turns by one, entry i taking colour (i + turn) mod n, and the entries are written
// at the fade's level.
//
// The builder fills the parameters: the fades' ticks (0: none), where the text's "$"
// stands (an Esc during the fade-in puts the text there, so that the scroller ends
// at once), and the cycle behind the piece, or 0 for none:
//   word ticks a turn, byte m, m entries, byte n, n colours of three six-bit components
    .code16
    .text
    .globl on_palette, on_decoded, on_scroll_end, on_tick
    .globl param_fade_in, param_fade_out, param_text_end, param_cycle

DAC_WRITE_INDEX = 0x3C8
DAC_DATA = 0x3C9
KEYBOARD_DATA = 0x60
ESC_PRESSED = 0x01
CORE_SCROLL_LEFT = 0     // core_scroll's fields (show/scroller/core_scroller.h)
CORE_SCROLL_LEFT_SKIP = 2

// HOOK_PALETTE: black for a fade-in, else the picture's palette as the core loads it.
on_palette:
    cmpw $0, param_fade_in
    jne 1f
    jmp load_picture_palette
1:  movw $DAC_WRITE_INDEX, %dx
    xorb %al, %al
    outb %al, %dx
    incw %dx
    movw $3 * 256, %cx
2:  outb %al, %dx
    loop 2b
    retl

// HOOK_DECODED: the tick may write the DAC from now on; a fade-in runs to its end,
// with a keyboard poll each tick.
on_decoded:
    movw param_fade_in, %ax
    testw %ax, %ax
    jnz 1f
    movb $1, active
    retl
1:  movw %ax, fade_ticks
    movw $0, level
    movb $1, fade_step
    movb $1, active
    movw clock_ticks, %dx
2:  call next_tick
    inb $KEYBOARD_DATA, %al
    cmpb $ESC_PRESSED, %al
    je 3f
    cmpb $0, fade_step
    jne 2b
    retl
    // Esc: the fade stops where it stands, and the scroller finds the text's end.
3:  movb $0, fade_step
    movw param_text_end, %ax
    movw %ax, core_scroll + CORE_SCROLL_LEFT
    movb $0, core_scroll + CORE_SCROLL_LEFT_SKIP
    retl

// HOOK_SCROLL_END: a fade-out from the level the picture stands at, in as many of its
// ticks as that level is of the whole; then the tick lets the DAC be.
on_scroll_end:
    movw param_fade_out, %cx
    jcxz 2f
    movw level, %ax                 // t = ceil(level * N / 256)
    mulw %cx
    addw $255, %ax
    adcw $0, %dx
    movb %ah, %al
    movb %dl, %ah
    testw %ax, %ax
    jz 2f
    cli
    movw %cx, fade_ticks
    movw %ax, fade_at
    movb $-1, fade_step
    sti
    movw clock_ticks, %dx
1:  call next_tick
    cmpb $0, fade_step
    jne 1b
2:  movb $0, active
    retl

// Waits (STI; HLT) until clock_ticks differs from DX, and leaves its new value in DX.
next_tick:
    cli
    cmpw clock_ticks, %dx
    jne 1f
    sti
    hlt
    jmp next_tick
1:  movw clock_ticks, %dx
    sti
    retw

// HOOK_TICK, from the clock's interrupt: the cycle turns, the fade steps, and the DAC
// shows the result.
on_tick:
    cmpb $0, active
    je 9f
    pushl %ebx
    pushl %esi
    pushl %edi
    movw param_cycle, %bx
    testw %bx, %bx
    jz 2f
    decw cycle_countdown
    jnz 2f
    movw (%bx), %ax
    movw %ax, cycle_countdown
    call turn_cycle
    movb $1, cycle_moved
2:  movb fade_step, %al
    testb %al, %al
    jz 4f
    cbw
    addw fade_at, %ax
    movw %ax, fade_at
    jz 3f
    cmpw fade_ticks, %ax
    jne 31f
3:  movb $0, fade_step
31: movw %ax, %dx                   // level = t * 256 / N
    shrw $8, %dx
    shlw $8, %ax
    divw fade_ticks
    movw %ax, level
    movw $DAC_WRITE_INDEX, %dx
    xorb %al, %al
    outb %al, %dx
    incw %dx
    movw show_assets + 4, %si
    movw $3 * 256, %cx
    call write_components
    jmp 8f
4:  cmpb $0, cycle_moved
    je 8f
    movw param_cycle, %bx
    movzbw 2(%bx), %di              // m entries
    leaw 3(%bx), %bx
5:  movw $DAC_WRITE_INDEX, %dx
    movb (%bx), %al
    outb %al, %dx
    incw %dx
    movzbw %al, %si                 // SI: the entry's three components
    movw %si, %ax
    addw %si, %si
    addw %ax, %si
    addw show_assets + 4, %si
    movw $3, %cx
    call write_components
    incw %bx
    decw %di
    jnz 5b
8:  movb $0, cycle_moved
    popl %edi
    popl %esi
    popl %ebx
9:  retl

// CX components from DS:SI to the port in DX, at the fade's level.
write_components:
    pushw %bx
    movw level, %bx
1:  lodsb
    xorb %ah, %ah
    imulw %bx, %ax
    movb %ah, %al
    outb %al, %dx
    loop 1b
    popw %bx
    retw

// The cycle in BX turns by one: entry i of its list takes colour (i + turn) mod n of
// its ring, in the palette.
turn_cycle:
    pushw %bp
    movzbw 2(%bx), %cx              // CX: m
    leaw 3(%bx), %si                // SI: the entries
    movw %si, %di
    addw %cx, %di
    movzbw (%di), %dx               // DX: n
    incw %di                        // DI: the ring
    movzbw cycle_turn, %bp
    incw %bp
    cmpw %dx, %bp
    jb 1f
    xorw %bp, %bp
1:  movw %bp, %ax
    movb %al, cycle_turn            // BP: the colour of the entry at SI
2:  movw %bp, %bx                   // BX: that colour in the ring, from DI
    addw %bx, %bx
    addw %bp, %bx
    movw (%bx, %di), %ax
    pushw %ax
    movb 2(%bx, %di), %al
    movzbw (%si), %bx               // BX: the entry in the palette
    pushw %ax
    movw %bx, %ax
    addw %bx, %bx
    addw %ax, %bx
    addw show_assets + 4, %bx
    popw %ax
    movb %al, 2(%bx)
    popw %ax
    movw %ax, (%bx)
    incw %si
    incw %bp
    cmpw %dx, %bp
    jb 3f
    xorw %bp, %bp
3:  loop 2b
    movw param_cycle, %bx
    popw %bp
    retw

    .data
param_fade_in:
    .word 0
param_fade_out:
    .word 0
param_text_end:
    .word 0
param_cycle:
    .word 0
level:                              // 0 to 256: how much of the palette the DAC shows
    .word 256
fade_ticks:
    .word 1
fade_at:
    .word 0
cycle_countdown:
    .word 1
fade_step:                          // 1: in, -1: out, 0: no fade running
    .byte 0
active:
    .byte 0
cycle_moved:
    .byte 0
cycle_turn:
    .byte 0

    .section .note.GNU-stack, "", @progbits
