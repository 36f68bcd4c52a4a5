# A layer is a folder with its own CMakeLists.txt; it joins the build once the folder exists.
macro(talvex_layer dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Sources of a folder (and its subfolders), picked up as files are added.
function(talvex_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every layer library registers itself, so that benchmarks and fuzz targets can link the whole stack.
function(talvex_register_library lib)
  set_property(GLOBAL APPEND PROPERTY TALVEX_LIBRARIES ${lib})
endfunction()
