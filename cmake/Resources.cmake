# Program resources (images, font, icon, licences) are embedded into the executable and looked up
# by name. tools/embed-resources writes one C++ source holding every file under resources/embed.
file(GLOB_RECURSE VANTRELL_RESOURCE_FILES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/embed/*)
set(VANTRELL_RESOURCE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_resources.cpp)
add_custom_command(
    OUTPUT ${VANTRELL_RESOURCE_SOURCE}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed-resources
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/embed ${VANTRELL_RESOURCE_SOURCE}
    DEPENDS ${VANTRELL_RESOURCE_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed-resources
    COMMENT "Embedding program resources")
target_sources(vantrell_core PRIVATE ${VANTRELL_RESOURCE_SOURCE})
