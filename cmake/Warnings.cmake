function(vantrell_apply_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
        if(VANTRELL_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                                 -Wnon-virtual-dtor -Wcast-align -Wformat=2)
        if(VANTRELL_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE -Werror)
            if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
                # GCC 12 reports impossible overlaps inside std::string's own inlined copies
                # ("literal" + std::string&&) at -O3 (GCC bug 105651): still shown, not fatal.
                target_compile_options(${target} PRIVATE -Wno-error=restrict)
            endif()
        endif()
    endif()
endfunction()

if(VANTRELL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
