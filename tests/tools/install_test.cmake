# Installs the build tree into SCRATCH/prefix and builds install_app against
# it twice: with pkg-config and a plain compiler call, and with
# find_package(mirva), which also builds a protocol library with the
# installed mirva_protocol_library(). Both programs must run and report the
# version, and the library must load that protocol library. The installed
# mirvactl must find the installed library, and its demo the installed
# examples and simulator, never the build tree's.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/empty)
set(prefix ${SCRATCH}/prefix)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/mirva.h include/mirva_protocol.h bin/mirvactl
             share/doc/mirva-tools/examples/mirva.ini share/man/man1/mirvactl.1
             share/man/man5/mirva.ini.5 share/man/man3/mirva.3 lib/valgrind/mirva.supp)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
foreach(pattern libmirva.so.1 mirva/mirvasim.so mirva/spy/libmirvaspy.so
                cmake/mirva/mirvaProtocolLibrary.cmake)
  file(GLOB_RECURSE found ${prefix}/*/${pattern})
  if(NOT found)
    message(FATAL_ERROR "${pattern} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE pc_files ${prefix}/*/mirva.pc)
file(GLOB_RECURSE config_files ${prefix}/*/mirvaConfig.cmake)
file(GLOB_RECURSE libraries ${prefix}/*/libmirva.so)
if(NOT pc_files OR NOT config_files OR NOT libraries)
  message(FATAL_ERROR "missing: pkg-config file, package configuration or library")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
get_filename_component(lib_dir ${libraries} DIRECTORY)

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs mirva)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("the pkg-config build" ${CC} ${APP}/main.c ${flags} -o ${SCRATCH}/app_pkgconfig)

# find_package
run("configuring with find_package" ${CMAKE_COMMAND} -S ${APP} -B ${SCRATCH}/app_build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC})
run("the find_package build" ${CMAKE_COMMAND} --build ${SCRATCH}/app_build)

foreach(app ${SCRATCH}/app_pkgconfig ${SCRATCH}/app_build/app)
  run("${app}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} WINDIR=${SCRATCH}/empty ${app})
  if(NOT output MATCHES "version 0345, result 0x8001")
    message(FATAL_ERROR "${app} printed: ${output}")
  endif()
endforeach()

# The protocol library made with the installed helper loads, binds and
# identifies itself.
file(MAKE_DIRECTORY ${SCRATCH}/echo)
file(COPY ${SCRATCH}/app_build/echoproto.so DESTINATION ${SCRATCH}/echo)
file(WRITE ${SCRATCH}/echo/mirva.ini "[CONFIG]\nNbCanaux=1\n[Canal1]\nTcanal=2\nIndex=1\n"
     "Protocole=1\nNbPAD=1\n[Canal1.PAD1]\nPAD=0\nNbLAD=1\n[Canal1.PAD1.LAD1]\nLAD=1\n"
     "NomLAD=ECHO1\n[Protocole1]\nNomLib=echoproto.so\n")
run("the application on the helper's protocol library" ${CMAKE_COMMAND} -E env
    LD_LIBRARY_PATH=${lib_dir} WINDIR=${SCRATCH}/echo ${SCRATCH}/app_build/app ECHO)

# Under valgrind, the installed suppressions keep an application quiet: the
# library's probe and its self-check hand the kernel unmapped addresses on
# purpose, which memcheck reports without them.
if(VALGRIND)
  set(memcheck ${VALGRIND} --tool=memcheck --quiet --error-exitcode=99)
  foreach(suppressions "" ${prefix}/lib/valgrind/mirva.supp)
    set(with "")
    if(suppressions)
      set(with --suppressions=${suppressions})
    endif()
    execute_process(COMMAND ${memcheck} ${with} ${prefix}/bin/mirvactl demo
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(suppressions AND NOT rc EQUAL 0)
      message(FATAL_ERROR "memcheck reports errors with ${suppressions} (${rc}):\n${err}")
    elseif(NOT suppressions AND NOT rc EQUAL 99)
      message(FATAL_ERROR "memcheck found nothing to suppress (${rc}): the check proves nothing\n"
                          "${out}\n${err}")
    endif()
  endforeach()
endif()

# The installed demo: installed examples, the simulator from the installed
# protocol folder.
# mirvactl names the folder from its own resolved location, and the build
# directory may be reached through a symbolic link: compare resolved paths.
run("installed mirvactl demo" ${prefix}/bin/mirvactl demo)
string(REGEX MATCH "example configuration from ([^\n]*)/bin/[.][.]/share/doc/mirva-tools/examples"
       shown "${output}")
set(shown_prefix "${CMAKE_MATCH_1}")
file(REAL_PATH "${prefix}" real_prefix)
if(shown)
  file(REAL_PATH "${shown_prefix}" shown_prefix)
endif()
if(NOT shown OR NOT shown_prefix STREQUAL real_prefix)
  message(FATAL_ERROR "installed demo did not use the installed examples:\n${output}")
endif()

# The installed tool loads the installed library (no build tree needed).
execute_process(COMMAND ${prefix}/bin/mirvactl tree --dir ${SCRATCH}/empty
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 1 OR NOT out MATCHES "initialisation failed: 0x8001 MIRVA_E_NO_CONFIG")
  message(FATAL_ERROR "installed mirvactl tree: ${rc}\n${out}\n${err}")
endif()
message(STATUS "installed tree builds applications both ways")
