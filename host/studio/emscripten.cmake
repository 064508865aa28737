# The toolchain of the studio's WebAssembly build: Emscripten's own, found beside the
# emcc on the PATH (Debian's emscripten keeps it in its share folder, emcc a link to
# a script there), so that no folder of one machine is written into our files.
find_program(BRIMSHOW_EMCC emcc)
if(NOT BRIMSHOW_EMCC)
    message(FATAL_ERROR "no emcc on the PATH: run scripts/install-dependencies (Debian's emscripten)")
endif()
get_filename_component(brimshow_emcc_real ${BRIMSHOW_EMCC} REALPATH)
get_filename_component(brimshow_emscripten_root ${brimshow_emcc_real} DIRECTORY)
set(brimshow_emscripten_toolchain ${brimshow_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${brimshow_emscripten_toolchain})
    message(FATAL_ERROR "${BRIMSHOW_EMCC} has no cmake/Modules/Platform/Emscripten.cmake beside it")
endif()
include(${brimshow_emscripten_toolchain})
