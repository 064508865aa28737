// LAUNCH.COM as the build assembled it, carried inside brimshow for play's window and
// the page (web/dos_session.h). The build puts the folder of LAUNCH.COM on the
// assembler's include path.
    .section .rodata.launch_com, "a"
    .globl LaunchCom, LaunchComEnd
LaunchCom:
    .incbin "LAUNCH.COM"
LaunchComEnd:

    .section .note.GNU-stack, "", @progbits
