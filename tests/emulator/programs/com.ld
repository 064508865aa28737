/* The test programs: each one flat image at 0100h, as DOS loads a .COM. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text) *(.rodata*) *(.data) }
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
