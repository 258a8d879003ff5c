# cmake --install into a scratch prefix, then a small C application built
# against the installed tree with pkg-config and with find_package(mirva);
# for the Windows build, the install tree's contents and imports and its
# mirvactl.exe demo.
if(MIRVA_WINDOWS)
  find_program(MIRVA_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
  set(optional_files "")
  if(TARGET mirvapcsc)
    list(APPEND optional_files bin/mirva/mirvapcsc.dll)
  endif()
  if(TARGET mirva_msvc_import_library)
    list(APPEND optional_files lib/mirva.lib)
  endif()
  if(TARGET python_wheel)
    list(APPEND optional_files python/mirva-${PROJECT_VERSION}-py3-none-any.whl)
  endif()
  list(JOIN optional_files "|" optional_files)
  add_test(NAME Tools.Install.WindowsTree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/scratch/install_windows
                   -DOBJDUMP=${MIRVA_OBJDUMP} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
                   "-DOPTIONAL_FILES=${optional_files}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/install_windows_test.cmake)
  set_tests_properties(Tools.Install.WindowsTree PROPERTIES ENVIRONMENT "${MIRVA_TEST_ENV}"
                       TIMEOUT 180)
  return()
endif()
find_program(MIRVA_PKG_CONFIG NAMES pkg-config)
if(NOT MIRVA_PKG_CONFIG)
  return()
endif()
find_program(MIRVA_VALGRIND NAMES valgrind)
set(valgrind_arg "")
if(MIRVA_VALGRIND AND NOT MIRVA_SANITIZE)
  set(valgrind_arg -DVALGRIND=${MIRVA_VALGRIND})
endif()
add_test(NAME Tools.Install.BuildsApplications
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} ${valgrind_arg}
                 -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/scratch/install
                 -DPKG_CONFIG=${MIRVA_PKG_CONFIG} -DCC=${CMAKE_C_COMPILER}
                 -DGENERATOR=${CMAKE_GENERATOR} -DAPP=${CMAKE_CURRENT_SOURCE_DIR}/install_app
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cmake)
set_tests_properties(Tools.Install.BuildsApplications PROPERTIES TIMEOUT 120)
