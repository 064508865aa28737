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
    formats/text_codes.cpp
    formats/closing_screen.cpp
    formats/ansi_art.cpp
    formats/outline_font.cpp
    formats/fallback_font.cpp
    formats/file_kinds.cpp
    formats/font_files.cpp
    formats/picture_files.cpp
    formats/picture_fit.cpp
    formats/room_encoder.cpp)
# Music: the readers of MIDI and of the GENMIDI bank, our OPL2 driver, the compact
# tune and its fitting to the room; none of them needs AdPlug.
set(HOST_MUSIC_SOURCES
    music/midi_file.cpp
    music/genmidi.cpp
    music/carried_bank.S
    music/opl.cpp
    music/opl_driver.cpp
    music/tune.cpp
    music/fit.cpp)
# The default bank that music/carried_bank.S carries: the GENMIDI lump of Freedoom's
# freedoom2.wad (freedoom), found in the WAD's directory of 16-byte entries (offset,
# size, name) as the file's header points to it.
find_system_file(FREEDOOM2_WAD freedoom2.wad share/games/doom)
if(NOT FREEDOOM2_WAD)
    message(FATAL_ERROR "the builder carries the instrument bank of Freedoom's freedoom2.wad, which cannot be found "
                        "(freedoom): run scripts/install-dependencies")
endif()
function(wad_word hex at out)  # the little-endian 32-bit word at hex digit `at`
    set(value "")
    foreach(byte 6 4 2 0)
        math(EXPR digit "${at} + ${byte}")
        string(SUBSTRING "${hex}" ${digit} 2 pair)
        string(APPEND value ${pair})
    endforeach()
    math(EXPR number "0x${value}")
    set(${out} ${number} PARENT_SCOPE)
endfunction()
file(READ ${FREEDOOM2_WAD} wad_header LIMIT 12 HEX)
wad_word("${wad_header}" 8 wad_lumps)
wad_word("${wad_header}" 16 wad_directory)
math(EXPR wad_directory_bytes "${wad_lumps} * 16")
file(READ ${FREEDOOM2_WAD} wad_entries OFFSET ${wad_directory} LIMIT ${wad_directory_bytes} HEX)
set(GENMIDI_OFFSET "")
foreach(entry RANGE 0 ${wad_lumps})
    if(entry EQUAL wad_lumps)
        break()
    endif()
    math(EXPR at "${entry} * 32")
    math(EXPR name_at "${at} + 16")
    string(SUBSTRING "${wad_entries}" ${name_at} 16 name)
    if(name STREQUAL "47454e4d49444900")  # "GENMIDI" and a zero
        wad_word("${wad_entries}" ${at} GENMIDI_OFFSET)
        math(EXPR size_at "${at} + 8")
        wad_word("${wad_entries}" ${size_at} GENMIDI_BYTES)
        break()
    endif()
endforeach()
if(GENMIDI_OFFSET STREQUAL "")
    message(FATAL_ERROR "${FREEDOOM2_WAD} has no GENMIDI lump")
endif()
get_filename_component(FREEDOOM_DIR ${FREEDOOM2_WAD} DIRECTORY)
# The properties of carried_bank.S in the directory that compiles it, at `path`.
macro(carried_bank_properties path)
    set_source_files_properties(${path} PROPERTIES OBJECT_DEPENDS ${FREEDOOM2_WAD}
        COMPILE_OPTIONS "-Wa,-I${FREEDOOM_DIR};-DGENMIDI_OFFSET=${GENMIDI_OFFSET};-DGENMIDI_BYTES=${GENMIDI_BYTES}")
endmacro()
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
