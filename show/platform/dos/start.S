// Start-up of BRIMSHOW.COM and of every show of the plain image.
#include "show/platform/dos/header.inc"

    .code16
    .section .header, "awx"
    .globl _start, speed_setting, show_assets
    show_header
    start_up_code

    .section .note.GNU-stack, "", @progbits
