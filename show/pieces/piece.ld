/* A piece: one flat blob of code and data at PIECE_BASE (given with --defsym), linked
   against the core image's symbols (--just-symbols), so that it calls the core and
   reads its records at their fixed places. Its own variables, zeroed ones included,
   are part of the blob: a piece has no BSS. The build links each piece at three
   bases to find its relocations (host/builder/relocation.h). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)

SECTIONS
{
    . = PIECE_BASE;
    .piece : {
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.bss .bss.* COMMON)
    }
    _piece_end = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(PIECE_BASE % 16 == 0, "a piece is linked at a paragraph")
