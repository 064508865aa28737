# Configures and builds the fuzzers in FUZZ_DIR with the main build's image, for
# CTest; scripts/fuzz does the same for a developer.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/fuzz -B ${FUZZ_DIR} -G Ninja
                        -DBRIMSHOW_IMAGE_DIR=${IMAGE_DIR}
                RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the fuzzers' build could not be configured")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FUZZ_DIR} --parallel 6 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the fuzzers could not be built")
endif()
