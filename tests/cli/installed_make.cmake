# Installs brimshow into PREFIX and makes a show with the installed program, run from
# a folder that holds only copies of its inputs.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "cmake --install failed")
endif()
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
file(COPY ${PICTURE} ${TEXT} DESTINATION ${work})
get_filename_component(picture ${PICTURE} NAME)
get_filename_component(text ${TEXT} NAME)
execute_process(COMMAND ${PREFIX}/bin/brimshow make --picture ${picture} --text ${text} -o SHOW.COM
    WORKING_DIRECTORY ${work} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT EXISTS ${work}/SHOW.COM)
    message(FATAL_ERROR "the installed brimshow could not make a show: ${err}")
endif()
message(STATUS "${out}")
