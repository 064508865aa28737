# What configure asks of the machine, in the same words everywhere.
#
# A part of brimshow that needs what a machine may lack, chosen by a cache option of
# three values: AUTO (built when nothing it needs is missing), ON (built, and configure
# fails, naming what is missing, when something is) or OFF.
#
#   brimshow_feature(OPTION RESULT variable DOC "..." PART "what it is" [BUILT "how"]
#                    [MISSING what is missing, in words...] [HINT "how to get it"])
#
# sets `variable` to ON or OFF and says in configure's output which, and why.
function(brimshow_feature option)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESULT;DOC;PART;BUILT;HINT" "MISSING")
    set(${option} AUTO CACHE STRING "${arg_DOC}: AUTO (when what it needs is there), ON or OFF")
    set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
    list(JOIN arg_MISSING ", " missing)
    string(TOUPPER "${${option}}" value)
    if(NOT value MATCHES "^(AUTO|ON|OFF)$")
        message(FATAL_ERROR "${option} is AUTO, ON or OFF, not ${${option}}")
    endif()
    if(value STREQUAL "OFF")
        set(built OFF)
        message(STATUS "${arg_PART}: left out (${option}=OFF)")
    elseif(missing)
        if(value STREQUAL "ON")
            message(FATAL_ERROR "${option} is ON but ${missing} cannot be found: ${arg_HINT}")
        endif()
        set(built OFF)
        message(STATUS "${arg_PART}: left out, for want of ${missing}; ${arg_HINT}, then configure again")
    else()
        set(built ON)
        if(arg_BUILT)
            message(STATUS "${arg_PART}: built, ${arg_BUILT}")
        else()
            message(STATUS "${arg_PART}: built")
        endif()
    endif()
    set(${arg_RESULT} ${built} PARENT_SCOPE)
endfunction()

# Sets VAR to the file NAME in SUBDIR (share/consolefonts, say) of the system's
# prefixes: CMake's own (Debian's /usr for Debian's cmake) and the target's
# (CMAKE_SYSTEM_PREFIX_PATH: /usr/local, /usr ... natively), so that a cross build too
# finds what Debian's packages put there; VAR-NOTFOUND when none has it.
function(find_system_file var name subdir)
    get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
    get_filename_component(cmake_prefix ${cmake_bin} DIRECTORY)
    set(dirs)
    foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH} ${cmake_prefix})
        list(APPEND dirs ${prefix}/${subdir})
    endforeach()
    find_file(${var} ${name} PATHS ${dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endfunction()
