# mirvactl trace on a recorded trace file (two clients, an exclusivity on a
# PAD, both kinds of context) and on files that are not traces.
foreach(format text json dot)
  set(option "")
  if(NOT format STREQUAL "text")
    set(option --${format})
  endif()
  mirvactl_test(Trace.${format} ARGS trace ${fixtures}/sessions.trc ${option}
                GOLDEN ${golden}/trace_${format}.txt)
endforeach()

# file, message
set(bad_traces
    "truncated|offset 61: record '#' needs 64 bytes, the file ends after 38"
    "not_a_trace|offset 0: byte 110 is not a record tag"
    "orphan|record 1 \\('#'\\) comes before any client record")
foreach(case ${bad_traces})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 message)
  mirvactl_test(Trace.Bad.${file} ARGS trace ${fixtures}/${file}.trc EXPECT_RC 4 MATCH "${message}")
endforeach()
# Files that cannot be read name the reason the system gives.
mirvactl_test(Trace.MissingFile ARGS trace @DIR@/absent.trc EXPECT_RC 4
              MATCH "trace: cannot open .*absent.trc: No such file or directory")
set(directory_reason "[A-Z][a-z]+")  # the reason Wine's C library gives
if(NOT MIRVA_WINDOWS)
  set(directory_reason "Is a directory")
endif()
mirvactl_test(Trace.Directory ARGS trace @DIR@ EXPECT_RC 4
              MATCH "trace: cannot open <dir>: ${directory_reason}")
mirvactl_test(Run.TraceMissing ARGS run --dir @DIR@ script.txt INI ${fixtures}/testproto.ini
              COPY ${proto5} LINES "trace @DIR@/absent.trc" EXPECT_RC 1
              MATCH "line 1: cannot open the trace file .*absent.trc: No such file or directory")
