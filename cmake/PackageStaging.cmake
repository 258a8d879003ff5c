# Run by CPack on the staged files before it packs them: man pages are
# shipped compressed, as Debian asks.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE mirva_man_pages ${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*)
foreach(page ${mirva_man_pages})
  if(page MATCHES "\\.[0-9]$" AND NOT IS_SYMLINK ${page})
    execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot compress ${page}")
    endif()
  endif()
endforeach()
