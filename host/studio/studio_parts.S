// What `brimshow studio` puts into its page, carried inside the brimshow binary: the
// page's template and the builder in WebAssembly (one JavaScript file with the
// WebAssembly inside). The build runs this file through the assembler with studio/
// and the WebAssembly build's folder on the include path.
    .section .rodata.studio_page, "a"
    .globl StudioTemplate, StudioTemplateEnd, StudioBuilderJs, StudioBuilderJsEnd
StudioTemplate:
    .incbin "studio.html"
StudioTemplateEnd:
StudioBuilderJs:
    .incbin "builder.js"
StudioBuilderJsEnd:

    .section .note.GNU-stack, "", @progbits
