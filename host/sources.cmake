# The sources of the file formats, the builder, the PC model and the emulator, named
# once for the three builds that compile them: brimshow itself (host/CMakeLists.txt),
# the fuzzers (tests/fuzz/) and the studio's WebAssembly builder (host/studio/).
# Paths are relative to host/.
set(HOST_FORMATS_SOURCES
    formats/diagnostic.cpp
    formats/png_io.cpp
    formats/pcx_encoder.cpp
    formats/font_compiler.cpp
    formats/font_sheet.cpp
    formats/text_lines.cpp
    formats/code_page.cpp
    formats/glyph_set.cpp
    formats/text_strip.cpp
    formats/console_font.cpp
    formats/scroll_text.cpp
    formats/closing_screen.cpp
    formats/outline_font.cpp
    formats/font_files.cpp
    formats/picture_fit.cpp
    formats/room_encoder.cpp)
set(HOST_BUILDER_SOURCES builder/builder.cpp builder/pieces.cpp builder/relocation.cpp builder/make.cpp
    builder/show_image.S builder/house_font.S builder/console_font.S)
# Where builder/console_font.S finds the console font it carries (console-setup-linux).
set(CONSOLE_FONT_DIR /usr/share/consolefonts)
set(HOST_PC_SOURCES
    pc/machine.cpp
    pc/services.cpp
    pc/video_memory.cpp
    pc/vbe.cpp
    pc/vga.cpp
    pc/console.cpp
    pc/keyboard.cpp
    pc/psp.cpp
    pc/pit.cpp
    pc/pic.cpp
    pc/opl2.cpp)
set(HOST_EMULATOR_SOURCES emulator/emulator.cpp emulator/interpreter.cpp emulator/unicorn_bridge.cpp)

# The same lists as paths from anywhere: NAME_FORMATS, NAME_BUILDER, NAME_PC and
# NAME_EMULATOR.
macro(host_sources_under prefix name)
    list(TRANSFORM HOST_FORMATS_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_FORMATS)
    list(TRANSFORM HOST_BUILDER_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_BUILDER)
    list(TRANSFORM HOST_PC_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_PC)
    list(TRANSFORM HOST_EMULATOR_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_EMULATOR)
endmacro()
