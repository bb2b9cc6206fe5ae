# Every dependency comes from the distribution's packages (see tools/install-dependencies); the
# Windows build's wxMSW, libpng and googletest are built from Debian's sources by
# tools/windows-toolchain (cmake/toolchains/windows.cmake finds them).
if(WIN32)
    # wxMSW, static: graphics contexts on GDI+ and Direct2D, the HTTP client on WinHTTP.
    set(wxWidgets_USE_STATIC ON)
endif()
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
find_package(nlohmann_json 3.10 REQUIRED)
if(WIN32)
    # The host's JSON package names /usr/include, whose C headers must never reach the
    # cross-compiler: its headers are copied into a folder of their own instead.
    get_target_property(vantrell_json_include nlohmann_json::nlohmann_json
                        INTERFACE_INCLUDE_DIRECTORIES)
    file(COPY ${vantrell_json_include}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                          INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/host-headers)
endif()
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)

# What every layer may use, whatever the system: the toolkit, JSON, zlib and threads.
add_library(vantrell_dependencies INTERFACE)
target_include_directories(vantrell_dependencies SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vantrell_dependencies INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(vantrell_dependencies INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(vantrell_dependencies INTERFACE
    ${wxWidgets_LIBRARIES} nlohmann_json::nlohmann_json ZLIB::ZLIB PNG::PNG Threads::Threads)

if(WIN32)
    # Wide Win32 calls only; the Windows headers without their rarely used parts.
    target_compile_definitions(vantrell_dependencies INTERFACE
        UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
else()
    find_package(PkgConfig REQUIRED)
    # The Linux host's own libraries: only the Linux implementation of the platform layer links
    # them (src/platform/CMakeLists.txt), and the few Linux test programs that talk to the
    # desktop themselves.
    find_package(CURL REQUIRED)
    find_package(OpenSSL REQUIRED)
    find_package(ICU REQUIRED COMPONENTS uc)
    find_package(X11 REQUIRED)
    pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
    pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
    # Private fonts: a font configuration of the program's own, handed to the toolkit's font map.
    pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2 fontconfig)
endif()
