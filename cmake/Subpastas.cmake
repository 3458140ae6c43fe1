# Adds every subfolder of the calling folder that brings its own CMakeLists.txt, so a new part
# only needs a folder of its own.
function(corvane_adicionar_subpastas)
  file(GLOB filhos LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(filho ${filhos})
    if(IS_DIRECTORY ${filho} AND EXISTS ${filho}/CMakeLists.txt)
      add_subdirectory(${filho})
    endif()
  endforeach()
endfunction()
