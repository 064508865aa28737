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
    formats/scroll_text.cpp
    formats/closing_screen.cpp
    formats/outline_font.cpp
    formats/font_files.cpp
    formats/picture_fit.cpp
    formats/room_encoder.cpp)
# Music: the readers of MIDI and of the GENMIDI bank, our OPL2 driver, the compact
# tune and its fitting to the room; none of them needs AdPlug.
set(HOST_MUSIC_SOURCES
    music/midi_file.cpp
    music/genmidi.cpp
    music/opl.cpp
    music/opl_driver.cpp
    music/tune.cpp
    music/fit.cpp)
set(HOST_BUILDER_SOURCES builder/builder.cpp builder/make.cpp builder/show_image.S builder/house_font.S)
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

# The same lists as paths from anywhere: NAME_FORMATS, NAME_MUSIC, NAME_BUILDER,
# NAME_PC and NAME_EMULATOR.
macro(host_sources_under prefix name)
    list(TRANSFORM HOST_FORMATS_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_FORMATS)
    list(TRANSFORM HOST_MUSIC_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_MUSIC)
    list(TRANSFORM HOST_BUILDER_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_BUILDER)
    list(TRANSFORM HOST_PC_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_PC)
    list(TRANSFORM HOST_EMULATOR_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_EMULATOR)
endmacro()
