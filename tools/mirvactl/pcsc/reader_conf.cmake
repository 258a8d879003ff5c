# mirvactl reader-conf: only where the IFD handler is built (Linux with
# pcsc-lite's headers); it names the handler's file in the build tree, or
# where an install puts it relative to mirvactl's own folder.
if(TARGET ifdmirva)
  file(RELATIVE_PATH mirvactl_bin_to_ifd ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${MIRVA_IFD_INSTALL_DIR}/libifdmirva.so)
  target_sources(mirvactl PRIVATE commands/reader_conf.cpp pcsc/reader_conf.cpp)
  target_include_directories(mirvactl PRIVATE ${PROJECT_SOURCE_DIR}/ifd)
  target_link_libraries(mirvactl PRIVATE mirva_ifd_review)
  target_compile_definitions(mirvactl PRIVATE MIRVACTL_READER_CONF=1
    MIRVACTL_BUILD_IFD="$<TARGET_FILE:ifdmirva>"
    MIRVACTL_BIN_TO_IFD="${mirvactl_bin_to_ifd}")
endif()
