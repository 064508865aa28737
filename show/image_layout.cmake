# Writes the layout of one of the show's images (PREFIX SHOW: the plain image; CORE:
# the core) as a header for the host tool (host/common/layout.h computes the segment's
# budget from it): how many bytes of code and of small data the image holds, and
# where the BSS stands. Fails the build when the image runs into the BSS, or when a
# symbol named in PLACES (NAME=ADDRESS;...) is not where the tools expect it.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the symbols of ${ELF}")
endif()
foreach(name _code_end _image_end __bss_start __bss_end)
    string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] ${name}\n" found "${symbols}")
    if(NOT found)
        message(FATAL_ERROR "symbol ${name} missing from ${ELF}")
    endif()
    math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
foreach(place IN LISTS PLACES)
    string(REPLACE "=" ";" parts "${place}")
    list(GET parts 0 name)
    list(GET parts 1 address)
    string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] ${name}\n" found "${symbols}")
    if(NOT found)
        message(FATAL_ERROR "symbol ${name} missing from ${ELF}")
    endif()
    math(EXPR at "0x${CMAKE_MATCH_1}")
    math(EXPR expected_at "${address}")
    if(NOT at EQUAL expected_at)
        message(FATAL_ERROR "${name} stands at ${at} in ${ELF}, not at ${expected_at}")
    endif()
endforeach()
file(SIZE ${IMAGE} image_bytes)
math(EXPR expected "${_image_end} - 256")
if(NOT image_bytes EQUAL expected)
    message(FATAL_ERROR "${IMAGE} has ${image_bytes} bytes, but the image ends at ${_image_end}")
endif()
math(EXPR code_bytes "${_code_end} - 256")
math(EXPR data_bytes "${_image_end} - ${_code_end}")
math(EXPR room "${__bss_start} - ${_image_end}")
if(room LESS 0)
    message(FATAL_ERROR "the image ends at ${_image_end}, past the start of the BSS at ${__bss_start}")
endif()
file(WRITE ${LAYOUT}.new
"// Written by the build from the link of ${WHAT}; do not edit.
#pragma once
#include <stdint.h>
constexpr uint16_t ${PREFIX}_IMAGE_BYTES = ${image_bytes};  // code and small data, from 0100h
constexpr uint16_t ${PREFIX}_CODE_BYTES = ${code_bytes};    // the header and the code
constexpr uint16_t ${PREFIX}_DATA_BYTES = ${data_bytes};    // constants and initialised variables
constexpr uint16_t ${PREFIX}_BSS_START = ${__bss_start};
constexpr uint16_t ${PREFIX}_BSS_END = ${__bss_end};
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LAYOUT}.new ${LAYOUT})
file(REMOVE ${LAYOUT}.new)
message(STATUS "${WHAT}: code ${code_bytes} bytes, data ${data_bytes} bytes; BSS ${__bss_start}-${__bss_end}; ${room} bytes of room for the assets")
