# --help of every command, bad command lines, and the table of result codes.
mirvactl_test(Help.Main ARGS --help MATCH "usage: mirvactl COMMAND" "Exit codes: 0 success")
foreach(command tree run trace codes demo check --version)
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
              MATCH "0x1234 is not a code of the library"
                    "none of the project's protocol libraries \\(pcsc, simulator\\) uses it")
# A code the library passes on: what each of the project's protocol libraries means by it.
mirvactl_test(Codes.ForeignKnown ARGS codes 0xA003
              MATCH "0xA003 is not a code of the library"
                    "\n  pcsc: PCSC_NO_CARD, no card in the reader\n"
                    "\n  simulator: SIM_BAD_SETTINGS, a value in the \\[Simulateur\\] section")

# name, arguments ('+' separated), exit code, message: the protocol libraries' tables.
set(protocol_code_cases
    "SimulatorOne|codes+--protocol+simulator+0xA003|0|^0xA003  SIM_BAD_SETTINGS\n        a value"
    "PcscOne|codes+--protocol=pcsc+0xA003|0|^0xA003  PCSC_NO_CARD\n        no card in the reader"
    "PcscLast|codes+0xA00F+--protocol+pcsc|0|^0xA00F  PCSC_FAILED"
    "SimulatorAll|codes+--protocol+simulator|0|0xA004  SIM_NOT_INITIALISED\n.*0xA0FF  SIM_INTERNAL"
    "NotInTable|codes+--protocol+pcsc+0xA0FF|1|0xA0FF is not a code of the pcsc protocol library"
    "LibraryNameIsNoProtocolCode|codes+--protocol+pcsc+UNKNOWN_LAD|2|'UNKNOWN_LAD' is neither"
    "UnknownProtocol|codes+--protocol+nope|2|no protocol library 'nope' \\(known: pcsc, simulator\\)")
foreach(case ${protocol_code_cases})
  table_row("${case}" name args rc message)
  string(REPLACE "+" ";" args "${args}")
  mirvactl_test(Codes.Protocol.${name} ARGS ${args} EXPECT_RC ${rc} MATCH "${message}")
endforeach()

# --version: the tool's and the library's, even when initialisation fails.
mirvactl_test(Version.Both ARGS --version --dir @DIR@ INI ${fixtures}/testproto.ini COPY ${proto5}
              MATCH "^mirvactl ${PROJECT_VERSION}\nlibrary 03\\.45 \\(.*mirva.*\\)\n"
                    "protocol 5: library version 0345\n"
              NOMATCH "initialisation failed")
mirvactl_test(Version.InitialisationFails ARGS --version --dir @DIR@
              MATCH "library 03\\.45" "initialisation failed: 0x8001 MIRVA_E_NO_CONFIG")
mirvactl_test(Version.NoLibrary ARGS --version --lib @DIR@/absent${CMAKE_SHARED_LIBRARY_SUFFIX}
              EXPECT_RC 3 MATCH "^mirvactl ${PROJECT_VERSION}\n" "cannot load .*absent")
