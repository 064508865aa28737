# The sources of host/, named once for every build that compiles them: brimshow itself
# (host/CMakeLists.txt), the fuzzers (tests/fuzz/) and the studio's WebAssembly builder
# (host/studio/). Paths are relative to host/; host_sources_under gives them from
# anywhere.

# What every command shares: files in and out, the temporaries a stop signal removes,
# numbers, the DOS command tail, the .COM reader and the segment's budget, the names
# DOS takes, and the contract's figures for the code of other languages.
set(HOST_COMMON_SOURCES
    common/files.cpp
    common/partial_file.cpp
    common/temporaries.cpp
    common/numbers.cpp
    common/dos_tail.cpp
    common/com_file.cpp
    common/dos_names.cpp
    common/contract_facts.cpp)

# The PC model (its devices and services, its timer, interrupt controller and sound
# chip), and the emulator that runs a .COM against it.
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

# The file formats, and the builder that lays down a show from them.
set(HOST_FORMATS_SOURCES
    formats/diagnostic.cpp
    formats/png_io.cpp
    formats/pcx_encoder.cpp
    formats/font_compiler.cpp
    formats/font_sheet.cpp
    formats/text_lines.cpp
    formats/code_page.cpp
    formats/stand_ins.cpp
    formats/glyph_set.cpp
    formats/text_strip.cpp
    formats/console_font.cpp
    formats/scroll_text.cpp
    formats/closing_screen.cpp
    formats/outline_font.cpp
    formats/fallback_font.cpp
    formats/font_files.cpp
    formats/picture_files.cpp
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
set(HOST_BUILDER_SOURCES builder/builder.cpp builder/pieces.cpp builder/relocation.cpp builder/make.cpp
    builder/fallback_fonts.cpp
    builder/show_image.S builder/house_font.S builder/console_font.S)
# Where builder/console_font.S finds the console font it carries (console-setup-linux).
find_system_file(CONSOLE_FONT FullCyrSlav-VGA16.psf.gz share/consolefonts)
if(NOT CONSOLE_FONT)
    message(FATAL_ERROR "the builder carries Debian's console font FullCyrSlav-VGA16.psf.gz, which cannot be found "
                        "(console-setup-linux): run scripts/install-dependencies")
endif()
get_filename_component(CONSOLE_FONT_DIR ${CONSOLE_FONT} DIRECTORY)

# What a show's runs are made of (its frames, its service calls), the pictures of the
# emulated screens, and the recorder with its GIF writer (the video writer, with
# FFmpeg's libraries, is the native tool's alone).
set(HOST_PROBE_SOURCES capture/show_probe.cpp)
set(HOST_SCREENS_SOURCES capture/screens.cpp capture/text_png.cpp)
set(HOST_RECORDER_SOURCES capture/recorder.cpp capture/gif_writer.cpp)

# How a show is started in DOSBox, and the page that plays it, from the parts given.
set(HOST_PAGE_SOURCES web/dos_session.cpp web/web_page.cpp)

# The same lists as paths from anywhere: NAME_COMMON, NAME_PC, NAME_EMULATOR,
# NAME_FORMATS, NAME_MUSIC, NAME_BUILDER, NAME_PROBE, NAME_SCREENS, NAME_RECORDER and
# NAME_PAGE.
macro(host_sources_under prefix name)
    foreach(part COMMON PC EMULATOR FORMATS MUSIC BUILDER PROBE SCREENS RECORDER PAGE)
        list(TRANSFORM HOST_${part}_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_${part})
    endforeach()
endmacro()
