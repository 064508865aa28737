// What `brimshow web` puts into a page, carried inside the brimshow binary so that
// the installed tool needs nothing from the source tree: our page template, and the
// DOSBox build of the npm package `emulators` (its JavaScript and WebAssembly), and
// LAUNCH.COM, which starts the show in the page's DOSBox and in play's window. The
// build runs this file through the assembler with web/, the package's dist/ and the
// folder of LAUNCH.COM on the include path.
    .section .rodata.web_page, "a"
    .globl WebPageTemplate, WebPageTemplateEnd, EmulatorsJs, EmulatorsJsEnd
    .globl DosboxJs, DosboxJsEnd, DosboxWasm, DosboxWasmEnd, LaunchCom, LaunchComEnd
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
LaunchCom:
    .incbin "LAUNCH.COM"
LaunchComEnd:

    .section .note.GNU-stack, "", @progbits
