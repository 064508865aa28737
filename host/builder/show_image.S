// The show's two images, the plain one and the core, as the build linked them,
// carried inside every program that builds shows, so that making a .COM needs no
// compiler. The browser's build
// (WebAssembly) wants its data sections flagged its own way and sized.
#ifdef __wasm__
    .section .rodata.show_image, "", @
#else
    .section .rodata.show_image, "a"
#endif
    .globl show_image_bytes, show_image_end, core_image_bytes, core_image_end
show_image_bytes:
    .incbin "show.img"
show_image_end:
core_image_bytes:
    .incbin "core.img"
core_image_end:
#ifdef __wasm__
    .size show_image_bytes, show_image_end - show_image_bytes
    .size show_image_end, 0
    .size core_image_bytes, core_image_end - core_image_bytes
    .size core_image_end, 0
#else
    .section .note.GNU-stack, "", @progbits
#endif
