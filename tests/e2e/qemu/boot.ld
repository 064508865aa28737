/* The loader: the 512 bytes of a boot sector, at 0000:7C00 where the BIOS loads it. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
    . = 0x7C00;
    .text : { *(.text) }
    ASSERT(. == 0x7E00, "the loader must be exactly one sector")
    /DISCARD/ : { *(.data) *(.bss) *(.note*) *(.comment) *(.eh_frame) }
}
