// The show's fixed image, as the build linked it, carried inside every program that
// builds shows, so that making a .COM needs no compiler. The browser's build
// (WebAssembly) wants its data sections flagged its own way and sized.
#ifdef __wasm__
    .section .rodata.show_image, "", @
#else
    .section .rodata.show_image, "a"
#endif
    .globl show_image_bytes, show_image_end
show_image_bytes:
    .incbin "show.img"
show_image_end:
#ifdef __wasm__
    .size show_image_bytes, show_image_end - show_image_bytes
    .size show_image_end, 0
#else
    .section .note.GNU-stack, "", @progbits
#endif
