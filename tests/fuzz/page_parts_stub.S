// The parts of a page for the page's fuzzer: our template and LAUNCH.COM as the main
// build has them, and no engine, so that a run builds a page of a few KB.
    .section .rodata.web_page, "a"
    .globl WebPageTemplate, WebPageTemplateEnd, EmulatorsJs, EmulatorsJsEnd
    .globl DosboxJs, DosboxJsEnd, DosboxWasm, DosboxWasmEnd, LaunchCom, LaunchComEnd
WebPageTemplate:
    .incbin "page.html"
WebPageTemplateEnd:
EmulatorsJs:
EmulatorsJsEnd:
DosboxJs:
DosboxJsEnd:
DosboxWasm:
DosboxWasmEnd:
LaunchCom:
    .incbin "LAUNCH.COM"
LaunchComEnd:

    .section .note.GNU-stack, "", @progbits
