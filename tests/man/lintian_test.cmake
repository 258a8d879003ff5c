# The built manual pages as Debian's checker sees them: they are put in a
# throwaway package of their own (in SCRATCH, nothing is installed) and
# lintian's findings about them fail the test. The package's own shortcomings
# (no copyright file, no changelog, pages without their programs) are not
# the pages' and are left out.
cmake_minimum_required(VERSION 3.20)
set(root ${SCRATCH}/package)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${root}/DEBIAN)
foreach(page ${PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section "${name}")
  file(MAKE_DIRECTORY ${root}/usr/share/man/man${section})
  execute_process(COMMAND gzip -9n -c ${page}
                  OUTPUT_FILE ${root}/usr/share/man/man${section}/${name}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed (${rc})")
  endif()
endforeach()
file(WRITE ${root}/DEBIAN/control
     "Package: mirva-manual-check\nVersion: 1.0\nArchitecture: all\n"
     "Maintainer: Manual check <check@example.org>\nSection: doc\nPriority: optional\n"
     "Description: the manual pages under check\n the manual pages alone, for lintian\n")
execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${root} ${SCRATCH}/check.deb
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 -I ${SCRATCH}/check.deb
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCHALL "[EWI]: [^\n]*usr/share/man/[^\n]*" findings "${out}")
list(FILTER findings EXCLUDE REGEX ": spare-manual-page ")
if(findings)
  list(JOIN findings "\n" shown)
  message(FATAL_ERROR "lintian on the manual pages:\n${shown}")
endif()
if(NOT out MATCHES "spare-manual-page")
  # Each page lacks its program in this package: without that finding,
  # lintian did not look at the pages at all.
  message(FATAL_ERROR "lintian did not check the manual pages (${rc}):\n${out}${err}")
endif()
