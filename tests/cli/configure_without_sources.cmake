# A plain configure on a machine without Debian's source packages (DEBIAN_SOURCES an
# empty folder) and with libimagequant-dev succeeds, with Debian's libimagequant and
# without the studio.
set(work ${BINARY}/configure_without_sources)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/no-sources)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${work}/build -G Ninja -DBUILD_TESTING=OFF
                        -DDEBIAN_SOURCES=${work}/no-sources
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${work})
if(failed)
    message(FATAL_ERROR "configure failed without Debian's sources:\n${err}")
endif()
if(NOT out MATCHES "libimagequant: Debian's" OR NOT out MATCHES "brimshow studio: left out")
    message(FATAL_ERROR "configure without Debian's sources did not take Debian's libimagequant:\n${out}")
endif()
