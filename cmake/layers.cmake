# kivo_layer(<name> DIRS <dir>... [SEES <dir-or-header>...] [EXCLUDE <file>...] [DEPENDS <lib>...])
# A static library of src/<dir>/**.cpp. It compiles against an include view of its own: a folder
# of links to its own folders and to what it SEES, so that no other header of ours is found.
# A check program links the whole library against DEPENDS alone: a call into a layer it may not
# use is an undefined symbol there.
function(kivo_layer name)
  cmake_parse_arguments(L "" "" "DIRS;SEES;EXCLUDE;DEPENDS" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/include_views/${name})
  file(REMOVE_RECURSE ${view})
  set(sources)
  foreach(dir ${L_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  foreach(entry ${L_DIRS} ${L_SEES})
    get_filename_component(parent ${view}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${entry} ${view}/${entry} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PRIVATE ${view})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS})

  add_executable(${name}_layer_check ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(${name}_layer_check PRIVATE
    -Wl,--whole-archive ${name} -Wl,--no-whole-archive ${L_DEPENDS})
endfunction()
