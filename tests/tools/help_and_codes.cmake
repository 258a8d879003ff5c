# --help of every command, bad command lines, and the table of result codes.
mirvactl_test(Help.Main ARGS --help MATCH "usage: mirvactl COMMAND" "Exit codes: 0 success")
foreach(command tree run trace codes demo check)
  mirvactl_test(Help.${command} ARGS ${command} --help MATCH "usage: mirvactl ${command}")
endforeach()
mirvactl_test(Help.RunListsSteps ARGS run --help MATCH "exclusive LABEL SESSION:LEVEL"
              "A step may end with '-> CODE'")

# name, arguments ('+' separated), message
set(usage_cases
    "NoCommand||usage: mirvactl COMMAND"
    "UnknownCommand|nothing|unknown command 'nothing'"
    "UnknownOption|tree+--bogus|tree: unknown option --bogus"
    "MissingValue|tree+--dir|option --dir needs a value"
    "FlagWithValue|trace+x.trc+--json=1|option --json takes no value"
    "TraceWithoutFile|trace|expected one trace FILE"
    "TraceTwoFormats|trace+x.trc+--json+--dot|--json and --dot exclude each other"
    "RunTwoScripts|run+a+b|expected at most one SCRIPT"
    "CodesNotACode|codes+xyz|'xyz' is neither a number nor a name"
    "TreeExtraArgument|tree+extra|unexpected argument 'extra'")
foreach(case ${usage_cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 message)
  string(REPLACE "+" ";" args "${args}")
  mirvactl_test(Usage.${name} ARGS ${args} EXPECT_RC 2 MATCH "${message}")
endforeach()

# One code, however it is spelled.
foreach(spelling 0x2000 8192 MIRVA_E_UNKNOWN_LAD e_unknown_lad UNKNOWN_LAD)
  mirvactl_test(Codes.One.${spelling} ARGS codes ${spelling} GOLDEN ${golden}/codes_unknown_lad.txt)
endforeach()
mirvactl_test(Codes.All ARGS codes
              MATCH "0x0000  MIRVA_OK\n        success" "0x4000  MIRVA_E_INVALID"
                    "0x8014  MIRVA_E_MISSING_ENTRY" "protocol library's own result")
mirvactl_test(Codes.Foreign ARGS codes 0x1234 EXPECT_RC 1
              MATCH "0x1234 is not a code of the library")
