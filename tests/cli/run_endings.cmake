# `brimshow run` on the real program: its endings, as a user sees them.
execute_process(COMMAND ${BRIMSHOW} run --no-vbe ${COM} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "VESA not found!␇␀␍␊" OR NOT out MATCHES "ended: program end \\(INT 20h\\), exit code 0")
    message(FATAL_ERROR "without VBE: exit ${rc}\n${out}")
endif()
execute_process(COMMAND ${BRIMSHOW} run --report --no-mode-101h ${COM} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "VESA mode 101h not found!␇␀␍␊" OR out MATCHES "VBE 02h"
   OR NOT out MATCHES "ended: program end \\(INT 20h\\), exit code 0")
    message(FATAL_ERROR "without mode 101h: exit ${rc}\n${out}")
endif()
execute_process(COMMAND ${BRIMSHOW} run --report --key poll:1=01 ${COM} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "VBE 02h set mode" OR NOT out MATCHES "ended: program end \\(INT 20h\\), exit code 0")
    message(FATAL_ERROR "with VBE: exit ${rc}\n${out}")
endif()
# A program too large for a .COM is refused before it runs.
string(REPEAT "A" 65281 bytes)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/large.com "${bytes}")
execute_process(COMMAND ${BRIMSHOW} run ${CMAKE_CURRENT_BINARY_DIR}/large.com RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "65281 bytes, more than the 65280 a .COM program may have")
    message(FATAL_ERROR "too large: exit ${rc}\n${err}")
endif()
# A program that never ends meets the budget: a clear message and a failure.
execute_process(COMMAND sh -c "printf '\\353\\376' > '${CMAKE_CURRENT_BINARY_DIR}/runaway.com'")
execute_process(COMMAND ${BRIMSHOW} run --budget 100000 ${CMAKE_CURRENT_BINARY_DIR}/runaway.com
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "instruction budget of 100000 ran out")
    message(FATAL_ERROR "runaway: exit ${rc}\n${err}")
endif()
