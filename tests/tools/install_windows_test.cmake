# The Windows install tree, as the zip holds it: cmake --install into
# SCRATCH/prefix; every part in place; every binary 32-bit and importing
# only system DLLs or DLLs of the tree; and the installed mirvactl.exe runs
# its demo on the installed examples, with the simulator from bin/mirva.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}\n${err}")
endif()
# OPTIONAL_FILES: the parts this build configured, which must be there too.
string(REPLACE "|" ";" optional_files "${OPTIONAL_FILES}")
foreach(file bin/mirva.dll bin/mirvactl.exe bin/mirvaspy.dll bin/mirva/mirvasim.dll
             lib/libmirva.dll.a lib/mirva.def include/mirva.h include/mirva_protocol.h
             lib/cmake/mirva/mirvaProtocolLibrary.cmake doc/examples/mirva.ini ${optional_files})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()

set(system_dlls kernel32.dll user32.dll msvcrt.dll winscard.dll advapi32.dll ws2_32.dll version.dll)
file(GLOB_RECURSE binaries ${prefix}/*.dll ${prefix}/*.exe)
set(shipped "")
foreach(binary ${binaries})
  get_filename_component(name ${binary} NAME)
  string(TOLOWER ${name} name)
  list(APPEND shipped ${name})
endforeach()
foreach(binary ${binaries})
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "file format pei-i386")
    message(FATAL_ERROR "${binary} is not a 32-bit Windows binary")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import ${imports})
    string(REGEX REPLACE "DLL Name: +" "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls AND NOT dll IN_LIST shipped)
      message(FATAL_ERROR "${binary} imports ${dll}, neither a system DLL nor installed with it")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${EMULATOR} ${prefix}/bin/mirvactl.exe demo RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0 OR NOT out MATCHES "example configuration from [^\n]*bin[\\/][.][.][\\/]doc[\\/]examples"
   OR NOT out MATCHES "initialisation: MIRVA_OK")
  message(FATAL_ERROR "installed mirvactl.exe demo (${rc}):\n${out}\n${err}")
endif()
message(STATUS "the install tree is complete and self-contained")
