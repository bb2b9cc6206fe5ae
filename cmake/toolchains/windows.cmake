# Cross-builds the Windows program on the Linux host with mingw-w64 (POSIX threads, for
# std::thread and std::mutex) against the machine's cached wxMSW, libpng and googletest.
# tools/windows-toolchain makes that cache the first time and prints where it is afterwards.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VANTRELL_WINDOWS_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTRELL_WINDOWS_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRELL_WINDOWS_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRELL_WINDOWS_TARGET}-windres)

if(NOT VANTRELL_WINDOWS_LIBRARIES)
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../tools/windows-toolchain
        OUTPUT_VARIABLE libraries OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "tools/windows-toolchain could not make the Windows libraries")
    endif()
    set(VANTRELL_WINDOWS_LIBRARIES ${libraries} CACHE PATH
        "Folder of the cached wxMSW, libpng and googletest for the Windows build")
endif()

# Libraries and headers come from the cache and the mingw-w64 runtime only; the host's own are
# never seen. nlohmann JSON is header-only: its package files are taken from the host.
set(CMAKE_FIND_ROOT_PATH ${VANTRELL_WINDOWS_LIBRARIES} /usr/${VANTRELL_WINDOWS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(nlohmann_json_DIR /usr/share/cmake/nlohmann_json CACHE PATH "")
set(wxWidgets_CONFIG_EXECUTABLE ${VANTRELL_WINDOWS_LIBRARIES}/bin/wx-config CACHE FILEPATH "")

# Everything is linked statically, the C and C++ runtimes too, so the programs need no DLL of
# the toolchain beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine, in the prefix the test run names (WINEPREFIX).
find_program(VANTRELL_WINE wine)
if(VANTRELL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTRELL_WINE})
endif()
