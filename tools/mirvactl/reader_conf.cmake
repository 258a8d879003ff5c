# mirvactl reader-conf: only where the IFD handler is built (Linux with
# pcsc-lite's headers); it names the handler's file in the build tree and
# where the package installs it.
if(TARGET ifdmirva)
  target_sources(mirvactl PRIVATE cmd_reader_conf.cpp reader_conf.cpp)
  target_include_directories(mirvactl PRIVATE ${PROJECT_SOURCE_DIR}/ifd)
  target_link_libraries(mirvactl PRIVATE mirva_ifd_review)
  target_compile_definitions(mirvactl PRIVATE MIRVACTL_READER_CONF=1
    MIRVACTL_BUILD_IFD="$<TARGET_FILE:ifdmirva>"
    MIRVACTL_INSTALLED_IFD="${MIRVA_IFD_INSTALLED_FILE}")
endif()
