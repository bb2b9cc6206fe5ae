# Small x64 Windows programs built with mingw-w64 on the Linux host: the exit-code runner the
# installer starts programs through under Wine, and the stand-in installer and product the tests
# run there. They are plain C against the Windows API; no part of the program links them.
find_program(VANTRELL_MINGW_CC x86_64-w64-mingw32-gcc REQUIRED)

# vantrell_add_windows_program(<target> <output file> <source> [GUI])
function(vantrell_add_windows_program target output source)
    set(subsystem)
    if("GUI" IN_LIST ARGN)
        set(subsystem -mwindows)
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${VANTRELL_MINGW_CC} -municode -O2 -Wall -Wextra -Werror ${subsystem} -o ${output}
                ${source}
        DEPENDS ${source}
        COMMENT "Building the Windows program ${target}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
