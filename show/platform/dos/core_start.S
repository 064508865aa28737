// Start-up of a show of the core image: the plain header, the core's table (see
// CoreTable in show/contract.h) and the same start-up code.
#include "show/platform/dos/header.inc"

    .code16
    .section .header, "awx"
    .globl _start, speed_setting, show_assets, core_table, core_clock_divisor, core_tick_hook, core_return
    show_header
core_table:
    .ascii "CORE"
    .word 0         // pieces: none until the builder lays some down
    .word 280       // band_row
    .word 0         // pace: frames as fast as they come
core_clock_divisor:
    .word 0         // no clock
    // The hooks' defaults, in the order of CoreHook.
    .word core_return           // start
    .word load_picture_palette  // palette
    .word core_return           // decoded
    .word core_return           // frame
    .word core_no_text_code     // text code
    .word core_return           // scroll end
    .word core_return           // text mode
    .word print_closing         // closing
    .word core_return           // exit
core_tick_hook:                 // which the clock piece calls from its interrupt
    .word core_return           // tick
    start_up_code

// The hook of an event that no piece joins.
core_return:
    retl
// A text code that no piece takes: the show goes on.
core_no_text_code:
    xorl %eax, %eax
    retl

    .section .note.GNU-stack, "", @progbits
