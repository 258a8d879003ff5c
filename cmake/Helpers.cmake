# Small helpers shared by the subprojects.

# mirva_protocol_library(name sources...): a protocol library with the nine
# entry points exported undecorated (stdcall on Windows), no "lib" prefix.
function(mirva_protocol_library name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE MIRVA_PROTOCOL_IMPLEMENTATION)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           C_VISIBILITY_PRESET hidden)
  if(MIRVA_WINDOWS)
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  endif()
endfunction()

# mirva_add_subfolders(): adds every subfolder of the current source folder
# that has a CMakeLists.txt of its own.
macro(mirva_add_subfolders)
  file(GLOB _mirva_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_mirva_child ${_mirva_children})
    if(IS_DIRECTORY ${_mirva_child} AND EXISTS ${_mirva_child}/CMakeLists.txt)
      add_subdirectory(${_mirva_child})
    endif()
  endforeach()
endmacro()
