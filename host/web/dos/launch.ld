/* LAUNCH.COM: one flat image at 0100h, behind the Program Segment Prefix. The
   BSS (buffers and our own stack) stays out of the file. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text) *(.rodata*) *(.data) }
    .bss (NOLOAD) : { *(.bss) *(COMMON) }
    ASSERT(. <= 0x1000, "LAUNCH.COM: image and buffers should stay small")
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
