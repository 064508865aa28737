// The table of emoji and signs that the studio's builder carries (host/formats/
// fallback_font.h), deflated, which the main build renders into its image/ folder
// (host/builder/fallback_tool.cpp); that folder
// is on this file's include path. WebAssembly wants its data sections flagged its own
// way and sized.
    .section .rodata.fallback_glyphs, "", @
    .globl fallback_glyphs_table, fallback_glyphs_end
fallback_glyphs_table:
    .incbin "fallback_glyphs.z"
fallback_glyphs_end:
    .size fallback_glyphs_table, fallback_glyphs_end - fallback_glyphs_table
    .size fallback_glyphs_end, 0
