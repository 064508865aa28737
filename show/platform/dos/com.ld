/* The fixed image of the show: one flat image at offset 0100h of the segment that DOS
   gives it, the header (jump, notice line, speed setting, asset table, start-up)
   first, then code and small data. The builder lays the assets down behind it. The
   BSS does not follow the image: it stands at a fixed place just below 2 KB of stack,
   so that the same image serves a show of any size that fits below it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The Program Segment Prefix, at offset 0 of our segment. */
ProgramPrefix = 0;

STACK_BYTES = 2048;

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
    .bss (0x10000 - STACK_BYTES - SIZEOF(.bss)) & ~15 (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(_start == 0x100, "the header must open the image")
ASSERT(speed_setting == 0x132, "the speed setting must follow the 2-byte jump and the 48-byte notice line")
ASSERT(show_assets == 0x135, "the asset table must follow the speed setting")
ASSERT(__bss_end + STACK_BYTES <= 0x10000, "the BSS must leave 2 KB of stack below the segment's end")
ASSERT(_image_end <= __bss_start, "the image runs into the BSS")
