# CPack: Debian packages for the native build (cpack -G DEB), a zip for the
# Windows build (cpack -G ZIP). docs/packages.md describes what each holds.
if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()
endif()

set(MIRVA_PACKAGE_CONTACT "mirva maintainers <maintainers@mirva.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(MIRVA_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_PACKAGE_NAME mirva)
set(CPACK_PACKAGE_VENDOR "mirva")
set(CPACK_PACKAGE_CONTACT "${MIRVA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
if(TARGET python_wheel AND NOT MIRVA_WINDOWS)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake)

# The first line of each description is the package's summary; CPack
# indents the rest and turns empty lines into paragraph breaks.
set(mirva_about "mirva is the library that card-handling applications load to reach their
card readers through one interface. A configuration file, mirva.ini,
describes channels, each driven by a protocol library, the terminals on
each channel and the logical readers on each terminal. Applications open
sessions on readers by name, reserve them, exchange data with them and
keep small context blocks.")

# The documentation, in the zip and in the tools' package alike.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${MIRVA_DOC_INSTALL_DIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${MIRVA_DOC_INSTALL_DIR}/docs
        COMPONENT tools FILES_MATCHING PATTERN "*.md")
if(NOT MIRVA_WINDOWS)
  # What memcheck must let pass in a program that loads the library, where
  # valgrind keeps the suppressions packages ship (mirva(3) names it).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/valgrind/mirva.supp DESTINATION lib/valgrind
          COMPONENT dev)
endif()

if(MIRVA_WINDOWS)
  # One zip of everything, for 32-bit Windows.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME mirva-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MIRVA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the library package (packages without a versioned
# library get none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(mirva_deb_version ${PROJECT_VERSION}-${MIRVA_PACKAGE_RELEASE})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libmirva${MIRVA_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The ten exports as a symbols file; the loader cache is refreshed through
# the ldconfig trigger, and the own maintainer scripts stand in for CPack's,
# which would call ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/runtime/triggers
    ${PROJECT_SOURCE_DIR}/packaging/runtime/postinst ${PROJECT_SOURCE_DIR}/packaging/runtime/postrm
    ${PROJECT_SOURCE_DIR}/packaging/runtime/symbols)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "reader access manager - shared library\n${mirva_about}\n\nThis package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmirva-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libmirva${MIRVA_SOVERSION} (= ${mirva_deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "reader access manager - development files\n${mirva_about}\n\nThis package holds the headers, the link name of the library, its\npkg-config file and CMake package, and the CMake function\nmirva_protocol_library() for writing protocol libraries.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME mirva-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# mirvactl and the spy load the library at run time, which dpkg-shlibdeps
# cannot see.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libmirva${MIRVA_SOVERSION} (= ${mirva_deb_version})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "reader access manager - tools and protocol libraries\n${mirva_about}\n\nThis package holds mirvactl (shows, scripts and traces configurations),\nthe call spy, the reader simulator and the PC/SC bridge as protocol\nlibraries, and an example configuration.")

# The Python package, pure Python for every Python 3: it loads the library
# through ctypes at run time, which no automatic dependency can see.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-mirva)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, libmirva${MIRVA_SOVERSION} (= ${mirva_deb_version})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/python/postinst
    ${PROJECT_SOURCE_DIR}/packaging/python/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "reader access manager - Python 3 package\n${mirva_about}\n\nThis package holds the mirva module for Python 3: the library's exports\nas sessions, exclusivities and exceptions, the configured readers, and\nthe trees and trace files decoded.")

if(TARGET ifdmirva)
  include(${PROJECT_SOURCE_DIR}/packaging/ifd.cmake)
endif()

# The files Debian asks of every package: copyright and changelog.
string(TIMESTAMP mirva_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(staging ${PROJECT_BINARY_DIR}/debian/${package})
  set(MIRVA_DEB_PACKAGE ${package})
  set(MIRVA_DEB_VERSION ${mirva_deb_version})
  set(MIRVA_DEB_DATE "${mirva_changelog_date}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${staging}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${staging}/changelog)
  install(FILES ${staging}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME changelog.Debian.gz COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # What lintian reports that does not apply here, with the reasons.
  file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian/common overrides)
  string(REPLACE "@PACKAGE@" ${package} overrides "${overrides}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
    file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian/${package} own)
    string(APPEND overrides "${own}")
  endif()
  file(WRITE ${staging}/lintian-overrides "${overrides}")
  install(FILES ${staging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ${package} COMPONENT ${component})
endforeach()
include(CPack)
