# The signed test programs: small x64 PE programs built with mingw-w64, signed with throwaway keys
# made at build time (never trusted by any installer build). Tests find them through
# VANTRELL_SIGNED_FIXTURES_DIR; fixtures.txt there lists each program with the Authenticode result
# it must give.
find_program(VANTRELL_MINGW_CC x86_64-w64-mingw32-gcc REQUIRED)
find_program(VANTRELL_MINGW_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(VANTRELL_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(VANTRELL_OPENSSL openssl REQUIRED)

set(VANTRELL_SIGNED_FIXTURES_DIR ${CMAKE_BINARY_DIR}/tests/data/signed-fixtures)
set(fixture_sources ${CMAKE_CURRENT_LIST_DIR}/signed-fixtures)
add_custom_command(
    OUTPUT ${VANTRELL_SIGNED_FIXTURES_DIR}/fixtures.txt
    COMMAND ${CMAKE_COMMAND} -E env MINGW_CC=${VANTRELL_MINGW_CC}
            MINGW_WINDRES=${VANTRELL_MINGW_WINDRES}
            ${fixture_sources}/make-signed-fixtures ${VANTRELL_SIGNED_FIXTURES_DIR}
            ${fixture_sources}/fixture_program.c
            ${CMAKE_CURRENT_LIST_DIR}/../helpers/windows/test_package_installer.c
            ${CMAKE_CURRENT_LIST_DIR}/../helpers/windows/test_product.c
    DEPENDS ${fixture_sources}/make-signed-fixtures ${fixture_sources}/fixture_program.c
            ${CMAKE_CURRENT_LIST_DIR}/../helpers/windows/test_package_installer.c
            ${CMAKE_CURRENT_LIST_DIR}/../helpers/windows/test_product.c
    COMMENT "Building and signing the signed test programs"
    VERBATIM)
add_custom_target(signed_fixtures DEPENDS ${VANTRELL_SIGNED_FIXTURES_DIR}/fixtures.txt)

# The Windows test programs run under Wine, which sees the host's files on drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(fixtures_dir_seen_by_tests "Z:${VANTRELL_SIGNED_FIXTURES_DIR}")
else()
    set(fixtures_dir_seen_by_tests ${VANTRELL_SIGNED_FIXTURES_DIR})
endif()
foreach(target platform_tests install_tests ${VANTRELL_SIGNED_FIXTURE_TESTS})
    if(TARGET ${target})
        add_dependencies(${target} signed_fixtures)
        target_compile_definitions(${target} PRIVATE
            "VANTRELL_SIGNED_FIXTURES_DIR=\"${fixtures_dir_seen_by_tests}\"")
    endif()
endforeach()
