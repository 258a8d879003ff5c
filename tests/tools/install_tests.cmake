# cmake --install into a scratch prefix, then a small C application built
# against the installed tree with pkg-config and with find_package(mirva).
find_program(MIRVA_PKG_CONFIG NAMES pkg-config)
if(NOT MIRVA_PKG_CONFIG)
  return()
endif()
add_test(NAME Tools.Install.BuildsApplications
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/scratch/install
                 -DPKG_CONFIG=${MIRVA_PKG_CONFIG} -DCC=${CMAKE_C_COMPILER}
                 -DGENERATOR=${CMAKE_GENERATOR} -DAPP=${CMAKE_CURRENT_SOURCE_DIR}/install_app
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cmake)
set_tests_properties(Tools.Install.BuildsApplications PROPERTIES TIMEOUT 120)
