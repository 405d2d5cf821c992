# Each layer of the tree is a target whose headers its users include with the
# layer's folder ("ground/file_io.h", "age/age_header.h"). A layer's include
# root is a folder of the build tree that holds only a link to that layer, so
# a target sees the layers it links and no others: a file that includes a
# layer above its own does not build.
#
# tavrin_layer_headers(TARGET NAME DIR): TARGET and what links it include
# DIR's headers as "NAME/header.h".
function(tavrin_layer_headers target name dir)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# tavrin_hidden_ground(TARGET): compiled for the engine's shared library too,
# where nothing of it may be exported.
function(tavrin_hidden_ground target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tavrin_layer_library(TARGET NAME): a static library of every source and
# header in the calling folder, its headers included as "NAME/header.h".
function(tavrin_layer_library target name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  tavrin_layer_headers(${target} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
