# The sources of the file formats and the builder, named once for the three builds
# that compile them: brimshow itself (host/CMakeLists.txt), the fuzzers (tests/fuzz/)
# and the studio's WebAssembly builder (host/studio/). Paths are relative to host/.
set(HOST_FORMATS_SOURCES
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

# The same lists as paths from anywhere: NAME_FORMATS and NAME_BUILDER.
macro(host_sources_under prefix name)
    list(TRANSFORM HOST_FORMATS_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_FORMATS)
    list(TRANSFORM HOST_BUILDER_SOURCES PREPEND ${prefix}/ OUTPUT_VARIABLE ${name}_BUILDER)
endmacro()
