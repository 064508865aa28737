/* BRIMSHOW.COM: one flat image at offset 0100h of the segment that DOS gives it, the
   header (jump, notice line, speed setting, start-up) first. The BSS follows the image
   and the stack grows down from FFFEh; all of it must fit in the one segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The Program Segment Prefix, at offset 0 of our segment. */
ProgramPrefix = 0;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.header)
        *(.text .text.*)
        _code_end = .;
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    _image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(_start == 0x100, "the header must open the image")
ASSERT(speed_setting == 0x132, "the speed setting must follow the 2-byte jump and the 48-byte notice line")
ASSERT(__bss_end + 2048 <= 0x10000,
       "segment budget broken: PSP, image, BSS and 2 KB of stack do not fit in 64 KB")
