# What "cmake --install" puts in place besides the targets: the package
# files through which applications find the installed library, with
# pkg-config or with find_package(mirva), and the protocol library helper.
include(CMakePackageConfigHelpers)

set(mirva_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/mirva)
install(EXPORT mirvaTargets NAMESPACE mirva:: DESTINATION ${mirva_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mirvaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/mirvaConfig.cmake
                              INSTALL_DESTINATION ${mirva_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mirvaConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mirvaConfig.cmake ${PROJECT_BINARY_DIR}/mirvaConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mirvaProtocolLibrary.cmake
        DESTINATION ${mirva_cmake_dir} COMPONENT dev)

file(RELATIVE_PATH MIRVA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MIRVA_PC_TO_PREFIX "${MIRVA_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mirva.pc.in ${PROJECT_BINARY_DIR}/mirva.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mirva.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
