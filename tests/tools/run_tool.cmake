# Runs one command of mirvactl (under the emulator for the Windows build) in
# a fresh scratch directory and checks its exit code and output.
#
#   -DTOOL=path            the program
#   -DEMULATOR=path        optional (wine)
#   -DSCRATCH=dir          recreated empty; @DIR@ in ARGS/ENV/LINES stands for it,
#                          @WDIR@ for the same in the program's path form
#   -DARGS=a|b|c           arguments, '|' separated
#   -DINI=file             copied to SCRATCH/mirva.ini
#   -DCOPY=src>name|...    files copied into SCRATCH (a directory copies its files;
#                          a name may hold subdirectories)
#   -DLINES=l1|l2          written to SCRATCH/script.txt, '|' separated
#   -DENV=N=V|...          environment of the program; a value @Z@/path is
#                          turned into the program's path form
#   -DSTDIN=1              SCRATCH/script.txt is the program's standard input
#   -DEXPECT_RC=n          exit code (default 0; "any" when it depends on the
#                          machine, as PC/SC's presence does)
#   -DGOLDEN=file          stdout must equal it (after normalising, see below)
#   -DMATCH=re|re          each must match stdout+stderr
#   -DNOMATCH=re|re        none may match stdout+stderr
#   -DLOG=file -DLOG_MATCH=re|re -DLOG_NOMATCH=re|re   a file the run writes
# Output is normalised: CR LF -> LF, the scratch directory -> <dir>, and a
# path separator after it -> '/'.
cmake_minimum_required(VERSION 3.20)

function(split out text)
  string(REPLACE "|" ";" list "${text}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(dir ${SCRATCH})
set(wdir ${SCRATCH})
if(EMULATOR)
  string(REPLACE "/" "\\" wdir "Z:${SCRATCH}")
endif()

# For configure_file of INI fixtures.
set(DIR ${dir})
set(WDIR ${wdir})
set(SEP "/")
if(EMULATOR)
  set(SEP "\\")
endif()

macro(substitute var)
  string(REPLACE "@DIR@" "${dir}" ${var} "${${var}}")
  string(REPLACE "@WDIR@" "${wdir}" ${var} "${${var}}")
  string(REPLACE "@SEP@" "${SEP}" ${var} "${${var}}")
endmacro()

# NAME=@Z@/abs/path: the path in the program's form (Z:\abs\path under Wine).
function(program_paths var)
  set(result "")
  foreach(entry ${${var}})
    if(entry MATCHES "^([^=]*)=@Z@(.*)$")
      set(path "${CMAKE_MATCH_2}")
      if(EMULATOR)
        string(REPLACE "/" "\\" path "Z:${path}")
      endif()
      set(entry "${CMAKE_MATCH_1}=${path}")
    endif()
    list(APPEND result "${entry}")
  endforeach()
  set(${var} "${result}" PARENT_SCOPE)
endfunction()

if(INI)
  configure_file(${INI} ${SCRATCH}/mirva.ini @ONLY)
endif()
if(COPY)
  split(copies "${COPY}")
  foreach(copy ${copies})
    string(REGEX REPLACE ">.*" "" from "${copy}")
    string(REGEX REPLACE ".*>" "" name "${copy}")
    if(IS_DIRECTORY ${from})
      file(GLOB files ${from}/*)
      file(COPY ${files} DESTINATION ${SCRATCH})
    else()
      get_filename_component(parent ${SCRATCH}/${name} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(COPY_FILE ${from} ${SCRATCH}/${name})
    endif()
  endforeach()
endif()
if(DEFINED LINES)
  split(lines "${LINES}")
  string(REPLACE ";" "\n" text "${lines}")
  substitute(text)
  file(WRITE ${SCRATCH}/script.txt "${text}\n")
endif()

split(args "${ARGS}")
substitute(args)
set(env_args "")
if(ENV)
  split(env_args "${ENV}")
  substitute(env_args)
  program_paths(env_args)
endif()
set(input "")
if(STDIN)
  set(input INPUT_FILE ${SCRATCH}/script.txt)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${EMULATOR} ${TOOL} ${args}
                WORKING_DIRECTORY ${SCRATCH} ${input}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 100)

function(normalise var)
  set(text "${${var}}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "${wdir}\\" "<dir>/" text "${text}")
  string(REPLACE "${wdir}" "<dir>" text "${text}")
  string(REPLACE "${dir}" "<dir>" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
normalise(out)
normalise(err)
set(all "${out}${err}")

if(NOT DEFINED EXPECT_RC)
  set(EXPECT_RC 0)
endif()
if(NOT "${EXPECT_RC}" STREQUAL "any" AND NOT "${rc}" STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\n--- stdout\n${out}\n--- stderr\n${err}")
endif()
if(GOLDEN)
  file(READ ${GOLDEN} golden)
  if(NOT "${out}" STREQUAL "${golden}")
    file(WRITE ${SCRATCH}/actual.txt "${out}")
    execute_process(COMMAND diff -u ${GOLDEN} ${SCRATCH}/actual.txt OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "output differs from ${GOLDEN}:\n${diff}\n--- stderr\n${err}")
  endif()
endif()

function(check_patterns text patterns should what)
  split(list "${patterns}")
  foreach(pattern ${list})
    substitute(pattern)
    string(REGEX MATCH "${pattern}" found "${text}")
    if(should AND NOT found)
      message(FATAL_ERROR "${what} lacks /${pattern}/:\n${text}")
    elseif(NOT should AND found)
      message(FATAL_ERROR "${what} has /${pattern}/:\n${text}")
    endif()
  endforeach()
endfunction()
if(MATCH)
  check_patterns("${all}" "${MATCH}" TRUE "output")
endif()
if(NOMATCH)
  check_patterns("${all}" "${NOMATCH}" FALSE "output")
endif()
if(LOG)
  substitute(LOG)
  if(NOT EXISTS ${LOG})
    message(FATAL_ERROR "${LOG} was not written\n--- stdout\n${out}\n--- stderr\n${err}")
  endif()
  file(READ ${LOG} log)
  string(REPLACE "\r\n" "\n" log "${log}")
  if(LOG_MATCH)
    check_patterns("${log}" "${LOG_MATCH}" TRUE "${LOG}")
  endif()
  if(LOG_NOMATCH)
    check_patterns("${log}" "${LOG_NOMATCH}" FALSE "${LOG}")
  endif()
endif()
