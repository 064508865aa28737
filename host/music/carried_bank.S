// The default instrument bank for MIDI: the GENMIDI lump of Freedoom's freedoom2.wad
// (Debian's freedoom, BSD licence), carried inside the program so that neither make
// nor the studio's page reads a WAD of 28 MB to find its 11,908 bytes. The build finds
// the lump's place in the WAD (host/sources.cmake) and assembles this file with the
// WAD's folder on the include path and GENMIDI_OFFSET and GENMIDI_BYTES defined; the
// browser's build (WebAssembly) wants its data sections flagged its own way and sized.
#ifdef __wasm__
    .section .rodata.carried_genmidi, "", @
#else
    .section .rodata.carried_genmidi, "a"
#endif
    .globl carried_genmidi_bytes, carried_genmidi_end
carried_genmidi_bytes:
    .incbin "freedoom2.wad", GENMIDI_OFFSET, GENMIDI_BYTES
carried_genmidi_end:
#ifdef __wasm__
    .size carried_genmidi_bytes, carried_genmidi_end - carried_genmidi_bytes
    .size carried_genmidi_end, 0
#else
    .section .note.GNU-stack, "", @progbits
#endif
