# Where an install (cmake --install, the Debian packages, the Windows zip)
# puts each part. The library looks for installed protocol libraries in the
# folder "mirva" beside itself, so MIRVA_PROTOCOL_INSTALL_DIR must stay that
# folder of the library's own destination.
#
# Components: runtime (the library), dev (headers, import libraries, package
# files, the protocol library helper, mirva(3)), tools (mirvactl, the spy,
# the shipped protocol libraries, the example configuration, the other man
# pages and the documentation).
set(MIRVA_SOVERSION 1)
# An install rule that names no component belongs with the tools.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)
if(MIRVA_WINDOWS)
  # mirva.dll goes to bin, beside the programs that load it.
  set(MIRVA_PROTOCOL_INSTALL_DIR ${CMAKE_INSTALL_BINDIR}/mirva)
  set(MIRVA_SPY_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
  set(MIRVA_DOC_INSTALL_DIR doc)
else()
  set(MIRVA_PROTOCOL_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/mirva)
  set(MIRVA_SPY_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/mirva/spy)
  # The tools' package owns the documentation and the examples.
  set(MIRVA_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/mirva-tools)
endif()
set(MIRVA_EXAMPLES_INSTALL_DIR ${MIRVA_DOC_INSTALL_DIR}/examples)

# mirva_install_protocol_library(target): a shipped protocol library, into
# the folder the library searches (the DLL's import library is not shipped).
function(mirva_install_protocol_library name)
  install(TARGETS ${name}
          LIBRARY DESTINATION ${MIRVA_PROTOCOL_INSTALL_DIR} COMPONENT tools
          RUNTIME DESTINATION ${MIRVA_PROTOCOL_INSTALL_DIR} COMPONENT tools
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT unshipped EXCLUDE_FROM_ALL)
endfunction()
