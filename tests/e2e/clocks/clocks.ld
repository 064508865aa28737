/* CLOCKS.COM: one flat image at 0100h, where DOS loads a .COM, behind the
   256 bytes of the Program Segment Prefix. The BSS stays out of the file;
   it only has to fit in the 64 KB segment, which the ASSERT checks. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text) *(.rodata*) *(.data) }
    .bss (NOLOAD) : { *(.bss) *(COMMON) }
    ASSERT(. <= 0xF000, "CLOCKS.COM: image and buffer leave too little stack")
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
