# Our fuzzers by name, each tests/fuzz/fuzz_NAME.cpp: the fuzz build builds them all,
# ./check runs each briefly (tests/CMakeLists.txt), and scripts/fuzz reads the names
# from the line below.
set(BRIMSHOW_FUZZERS picture png_pcx font scroll_text closing make emulator interpreter page_arguments midi bank tune)
