# Each layer's headers are reached as "<layer>/<header>.h" through a folder of the build tree that
# holds that one layer (a link to its source folder). A target therefore sees the headers of the
# layers it links and of no other: an include that runs against the layers does not compile.
# tools/check-layers reads the includes as well, including relative ones the compiler cannot stop.
function(vantrell_layer_headers target layer)
    set(folder ${CMAKE_BINARY_DIR}/layer-headers/${layer})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${folder}/${layer} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${folder})
endfunction()
