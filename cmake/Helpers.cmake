# Small helpers shared by the subprojects.

# mirva_protocol_library(): the same helper the CMake package installs.
include(${CMAKE_CURRENT_LIST_DIR}/mirvaProtocolLibrary.cmake)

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
