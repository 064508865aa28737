// What `brimshow web` puts into a page, carried inside the brimshow binary so that
// the installed tool needs nothing from the source tree: our page template, and the
// DOSBox build of the npm package `emulators` (its JavaScript and WebAssembly). The
// build runs this file through the assembler with web/ and the package's dist/ on
// the include path.
    .section .rodata.web_page, "a"
    .globl WebPageTemplate, WebPageTemplateEnd, EmulatorsJs, EmulatorsJsEnd
    .globl DosboxJs, DosboxJsEnd, DosboxWasm, DosboxWasmEnd
WebPageTemplate:
    .incbin "page.html"
WebPageTemplateEnd:
EmulatorsJs:
    .incbin "emulators.js"
EmulatorsJsEnd:
DosboxJs:
    .incbin "wdosbox.js"
DosboxJsEnd:
DosboxWasm:
    .incbin "wdosbox.wasm"
DosboxWasmEnd:

    .section .note.GNU-stack, "", @progbits
