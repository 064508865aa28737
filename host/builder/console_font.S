// The console font that the closing screen's glyphs of code page 866 are taken from
// (Debian's console-setup-linux; the closing-font piece loads them into the VGA), and
// that the browser's build of the recorder draws the text screen in, having no system
// files to read it from. The build assembles this file with the console fonts' folder
// on the include path; the browser's build (WebAssembly) wants its data sections
// flagged its own way and sized.
#ifdef __wasm__
    .section .rodata.console_font, "", @
#else
    .section .rodata.console_font, "a"
#endif
    .globl console_font_bytes, console_font_end
console_font_bytes:
    .incbin "FullCyrSlav-VGA16.psf.gz"
console_font_end:
#ifdef __wasm__
    .size console_font_bytes, console_font_end - console_font_bytes
    .size console_font_end, 0
#else
    .section .note.GNU-stack, "", @progbits
#endif
