// The console font that pictures of the text screen are drawn in (Debian's
// console-setup, code page 866 included), carried by the browser's build of the
// recorder, which has no system files to read it from.
    .section .rodata.console_font, "", @
    .globl console_font_bytes, console_font_end
console_font_bytes:
    .incbin "FullCyrSlav-VGA16.psf.gz"
console_font_end:
    .size console_font_bytes, console_font_end - console_font_bytes
    .size console_font_end, 0
