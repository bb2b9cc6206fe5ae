# Program resources are embedded into the executable and looked up by name
# (src/platform/resources.h). Everything binary is made here at build time from sources kept in
# the repository:
#   - the image assets: resources/images/<key>.svg rasterised by rsvg-convert at 1x and 2x;
#   - the application icon group "IDI_ICON1": resources/images/app-icon*.svg at several sizes;
#   - the interface font "VTR_FONT": the distribution's Noto Sans CJK SC subset to the characters
#     the program draws and renamed (tools/make-interface-font), with its SHA-256 pinned in a
#     generated header;
#   - the licence and notice texts: resources/licenses/<NAME>.txt as resource <NAME>.
# tools/embed-resources then writes one C++ source holding all of them (in the Windows build a
# resource script of them and the table of their names). Each step only runs when its own inputs
# change.

set(VANTRELL_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(VANTRELL_RESOURCE_TOOLS ${CMAKE_CURRENT_SOURCE_DIR}/tools)

# The font tools come from the distribution (python3-fonttools), so prefer the system Python over
# any other interpreter on PATH.
find_program(VANTRELL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VANTRELL_PYTHON)
    find_program(VANTRELL_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND ${VANTRELL_PYTHON} -c "import fontTools.subset"
                RESULT_VARIABLE vantrell_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(vantrell_fonttools_missing)
    message(FATAL_ERROR "${VANTRELL_PYTHON} cannot import fontTools (install python3-fonttools)")
endif()
find_program(VANTRELL_RSVG_CONVERT NAMES rsvg-convert REQUIRED)
set(VANTRELL_INTERFACE_FONT_SOURCE /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    CACHE FILEPATH "OpenType collection the interface font is cut from (fonts-noto-cjk)")
set(VANTRELL_INTERFACE_FONT_FACE "Noto Sans CJK SC"
    CACHE STRING "Face of that collection the interface font is cut from")

# --- image assets --------------------------------------------------------------------------------
set(VANTRELL_ASSET_KEYS
    location-light location-brand location-label install-button folder close
    slide-skin slide-blemish slide-reshape slide-color slide-background
    action-background cancel-modal cancel-close cancel-continue cancel-dialog)
set(VANTRELL_ASSET_FILES)
foreach(key ${VANTRELL_ASSET_KEYS})
    set(svg ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/${key}.svg)
    foreach(scale 1 2)
        if(scale EQUAL 1)
            set(png ${VANTRELL_GENERATED_DIR}/assets/${key}.png)
        else()
            set(png ${VANTRELL_GENERATED_DIR}/assets/${key}@2x.png)
        endif()
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRELL_GENERATED_DIR}/assets
            COMMAND ${VANTRELL_RSVG_CONVERT} --zoom ${scale} --format png --output ${png} ${svg}
            DEPENDS ${svg}
            COMMENT "Rasterising ${key} at ${scale}x"
            VERBATIM)
        list(APPEND VANTRELL_ASSET_FILES ${png})
    endforeach()
endforeach()

# --- application icon ------------------------------------------------------------------------------
# Small sizes come from a simplified drawing that stays legible at 16 and 32 pixels.
set(VANTRELL_ICON_ARGUMENTS)
set(VANTRELL_ICON_FILES)
foreach(size 16 32 48 256)
    if(size LESS 48)
        set(svg ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/app-icon-small.svg)
    else()
        set(svg ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/app-icon.svg)
    endif()
    set(png ${VANTRELL_GENERATED_DIR}/icon/app-icon-${size}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRELL_GENERATED_DIR}/icon
        COMMAND ${VANTRELL_RSVG_CONVERT} --width ${size} --height ${size} --format png
                --output ${png} ${svg}
        DEPENDS ${svg}
        COMMENT "Rasterising the application icon at ${size} pixels"
        VERBATIM)
    list(APPEND VANTRELL_ICON_FILES ${png})
    list(APPEND VANTRELL_ICON_ARGUMENTS --icon IDI_ICON1=${png})
endforeach()

# --- interface font --------------------------------------------------------------------------------
# The character list is collected on every source change but only rewritten when it differs, so
# the (slower) subsetting runs only when a new character appears in the program's texts.
file(GLOB_RECURSE VANTRELL_TEXT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
set(VANTRELL_FONT_CHARACTERS ${VANTRELL_GENERATED_DIR}/font/interface-characters.txt)
set(VANTRELL_FONT_RESOURCE ${VANTRELL_GENERATED_DIR}/font/VTR_FONT)
set(VANTRELL_FONT_FILE ${VANTRELL_GENERATED_DIR}/font/interface-font.otf)
set(VANTRELL_FONT_DIGEST_HEADER
    ${VANTRELL_GENERATED_DIR}/include/generated/embedded_font_digest.h)
add_custom_command(
    OUTPUT ${VANTRELL_FONT_CHARACTERS}
    COMMAND ${VANTRELL_PYTHON} ${VANTRELL_RESOURCE_TOOLS}/make-interface-font collect
            --output ${VANTRELL_FONT_CHARACTERS} ${CMAKE_CURRENT_SOURCE_DIR}/src
    DEPENDS ${VANTRELL_TEXT_SOURCES} ${VANTRELL_RESOURCE_TOOLS}/make-interface-font
    COMMENT "Collecting the characters the interface draws"
    VERBATIM)
add_custom_command(
    OUTPUT ${VANTRELL_FONT_RESOURCE} ${VANTRELL_FONT_DIGEST_HEADER} ${VANTRELL_FONT_FILE}
    COMMAND ${VANTRELL_PYTHON} ${VANTRELL_RESOURCE_TOOLS}/make-interface-font build
            --characters ${VANTRELL_FONT_CHARACTERS}
            --source-font ${VANTRELL_INTERFACE_FONT_SOURCE}
            --face ${VANTRELL_INTERFACE_FONT_FACE}
            --output-resource ${VANTRELL_FONT_RESOURCE}
            --output-header ${VANTRELL_FONT_DIGEST_HEADER}
            --output-font ${VANTRELL_FONT_FILE}
    DEPENDS ${VANTRELL_FONT_CHARACTERS} ${VANTRELL_INTERFACE_FONT_SOURCE}
            ${VANTRELL_RESOURCE_TOOLS}/make-interface-font
    COMMENT "Subsetting the interface font"
    VERBATIM)

# --- licence texts ---------------------------------------------------------------------------------
file(GLOB VANTRELL_LICENSE_TEXTS CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/licenses/*.txt)
set(VANTRELL_LICENSE_ARGUMENTS)
foreach(text ${VANTRELL_LICENSE_TEXTS})
    get_filename_component(name ${text} NAME_WE)
    list(APPEND VANTRELL_LICENSE_ARGUMENTS --resource ${name}=${text})
endforeach()

# --- the embedded resource table -----------------------------------------------------------------
set(VANTRELL_ASSET_ARGUMENTS)
foreach(png ${VANTRELL_ASSET_FILES})
    list(APPEND VANTRELL_ASSET_ARGUMENTS --asset ${png})
endforeach()
set(VANTRELL_RESOURCE_SOURCE ${VANTRELL_GENERATED_DIR}/embedded_resources.cpp)
set(VANTRELL_RESOURCE_INPUTS ${VANTRELL_FONT_RESOURCE} ${VANTRELL_LICENSE_TEXTS}
    ${VANTRELL_ASSET_FILES} ${VANTRELL_ICON_FILES})
if(WIN32)
    # The Windows program keeps the bytes as resources of its executable: a resource script of
    # them, and the same table of names for the lookup.
    set(VANTRELL_RESOURCE_SCRIPT ${VANTRELL_GENERATED_DIR}/embedded_resources.rc)
    set(VANTRELL_RESOURCE_OUTPUTS ${VANTRELL_RESOURCE_SOURCE} ${VANTRELL_RESOURCE_SCRIPT})
    set(VANTRELL_RESOURCE_FORMAT --windows-rc ${VANTRELL_RESOURCE_SCRIPT})
else()
    set(VANTRELL_RESOURCE_OUTPUTS ${VANTRELL_RESOURCE_SOURCE})
    set(VANTRELL_RESOURCE_FORMAT)
endif()
add_custom_command(
    OUTPUT ${VANTRELL_RESOURCE_OUTPUTS}
    COMMAND ${VANTRELL_PYTHON} ${VANTRELL_RESOURCE_TOOLS}/embed-resources
            --output ${VANTRELL_RESOURCE_SOURCE} ${VANTRELL_RESOURCE_FORMAT}
            --resource VTR_FONT=${VANTRELL_FONT_RESOURCE}
            ${VANTRELL_LICENSE_ARGUMENTS} ${VANTRELL_ASSET_ARGUMENTS} ${VANTRELL_ICON_ARGUMENTS}
    DEPENDS ${VANTRELL_RESOURCE_INPUTS} ${VANTRELL_RESOURCE_TOOLS}/embed-resources
    COMMENT "Embedding program resources"
    VERBATIM)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    # The resource bytes are long string literals on purpose (fast to compile).
    set_source_files_properties(${VANTRELL_RESOURCE_SOURCE} PROPERTIES
        COMPILE_OPTIONS -Wno-overlength-strings)
endif()
# The commands above live in this directory, so a target here must own them: a library in another
# directory cannot run a custom command, and a fresh build tree would never generate the files.
add_custom_target(vantrell_generated_resources
    DEPENDS ${VANTRELL_RESOURCE_SOURCE} ${VANTRELL_FONT_DIGEST_HEADER})
add_dependencies(vantrell_platform vantrell_generated_resources)
add_dependencies(vantrell_app vantrell_generated_resources)
# The resource table belongs to the platform layer's resource lookup; the font digest to start-up.
target_sources(vantrell_platform PRIVATE ${VANTRELL_RESOURCE_SOURCE})
if(WIN32)
    # A resource object inside a static library would never be linked (nothing refers to it), so
    # every program that links the platform layer compiles the script itself. The script carries
    # the digests of its inputs, so it changes whenever one of them does.
    target_sources(vantrell_platform INTERFACE $<BUILD_INTERFACE:${VANTRELL_RESOURCE_SCRIPT}>)
endif()
target_sources(vantrell_app PRIVATE ${VANTRELL_FONT_DIGEST_HEADER})
target_include_directories(vantrell_app PRIVATE ${VANTRELL_GENERATED_DIR}/include)
