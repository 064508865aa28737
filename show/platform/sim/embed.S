// The host build's assets, compiled from assets/ at build time, as bytes of the test
// program. The build assembles this file with the folder of the compiled assets on the
// include path.
    .section .data.show_picture, "aw"
    .globl ShowPicture, ShowPictureEnd, ShowPicturePalette
ShowPicture:
    .incbin "picture.pcx"
ShowPictureEnd:
    // The palette fills the file's last 768 bytes.
    .set ShowPicturePalette, ShowPictureEnd - 768

    .section .rodata.show_assets, "a"
    .globl ScrollFont, ScrollFontEnd, ClosingText, ClosingTextEnd
ScrollFont:
    .incbin "font.bin"
ScrollFontEnd:
ClosingText:
    .incbin "closing_text.bin"
ClosingTextEnd:

    // Only read by the show; writable so that tests on the host can put other codes in.
    .section .data.scroll_text, "aw"
    .globl ScrollText, ScrollTextEnd
ScrollText:
    .incbin "scroll_text.bin"
ScrollTextEnd:

    .section .note.GNU-stack, "", @progbits
