# mirva_protocol_library(name sources...): a protocol library of the reader
# access manager. A shared library named without the "lib" prefix, compiled
# with MIRVA_PROTOCOL_IMPLEMENTATION against mirva_protocol.h, so that the
# nine entry points are exported (undecorated stdcall with mingw-w64) and
# nothing else is visible. Used by this project's own libraries and, from
# the installed CMake package, by everyone else's.
function(mirva_protocol_library name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE mirva::protocol)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           C_VISIBILITY_PRESET hidden)
  if(WIN32 AND MINGW)
    # The manager binds the entry points by their plain names.
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  endif()
endfunction()
