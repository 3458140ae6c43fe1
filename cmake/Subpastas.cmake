# Adds every subfolder of the calling folder that brings its own CMakeLists.txt, so a new part
# only needs a folder of its own. A subfolder that holds C or C++ sources but no CMakeLists.txt
# stops the configure: its code would otherwise be left out of the build without a word.
# Folders of headers, scripts or data only (shared test helpers, fixtures) are passed over.
function(corvane_adicionar_subpastas)
  file(GLOB filhos LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(filho ${filhos})
    if(NOT IS_DIRECTORY ${filho})
      continue()
    endif()
    if(EXISTS ${filho}/CMakeLists.txt)
      add_subdirectory(${filho})
    else()
      file(GLOB_RECURSE fontes ${filho}/*.cpp ${filho}/*.cc ${filho}/*.c)
      if(fontes)
        list(GET fontes 0 exemplo)
        message(FATAL_ERROR "${filho} holds sources (${exemplo}) but no CMakeLists.txt: "
                            "give it one, or move the sources into a folder that is built")
      endif()
    endif()
  endforeach()
endfunction()

# Adds the named folders of the calling folder, each of which must bring a CMakeLists.txt.
function(corvane_adicionar_pastas)
  foreach(nome ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${nome}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${nome}/CMakeLists.txt is missing: "
                          "every part of the build must be there")
    endif()
    add_subdirectory(${nome})
  endforeach()
endfunction()
