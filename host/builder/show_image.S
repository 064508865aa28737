// The show's fixed image, as the build linked it, carried inside every program that
// builds shows, so that making a .COM needs no compiler.
    .section .rodata.show_image, "a"
    .globl show_image_bytes, show_image_end
show_image_bytes:
    .incbin "show.img"
show_image_end:

    .section .note.GNU-stack, "", @progbits
