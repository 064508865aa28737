// Start-up of BRIMSHOW.COM. DOS loads the image at CS:0100h with CS = DS = ES = SS and
// SP = FFFEh, and jumps to its first byte.
    .code16
    .section .header, "awx"
    .globl _start, speed_setting, show_assets
_start:
    // Over the notice line and the speed setting to the code.
    .byte 0xEB, start_up - _start - 2
notice:
    .ascii "\r\nBRIMSHOW - SVGA credits show in 640x480x256.\r\n"
    // SpeedSetting with its defaults: one pixel per frame, 24 frames per glyph. The
    // builder writes the speed chosen with make --speed here; the program takes only
    // the step from it, and only a step it can draw (see parse_speed_option).
speed_setting:
    .byte 1
    .word 24
    // ShowAssets: where the picture, its palette, the font, the scroll text and the
    // closing text stand in the segment. The builder writes them when it lays the
    // assets down behind the image; the image itself carries none.
show_assets:
    .fill 5, 4, 0
start_up:
    cld
    // DOS sets only SP; GCC's code addresses the stack through ESP.
    movzwl %sp, %esp
    // DOS does not clear the memory behind the image, and our variables start at zero.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll run_show
    // Back to DOS through the INT 20h at offset 0 of the PSP: exit code 0.
    jmp 0

    .section .note.GNU-stack, "", @progbits
