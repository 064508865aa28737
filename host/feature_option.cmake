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
