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
# codes_cases(PREFIX ROW...): one test per row of name | arguments ('+'
# separated) | exit code | expected output (regex).
function(codes_cases prefix)
  foreach(case ${ARGN})
    table_row("${case}" name args rc message)
    string(REPLACE "+" ";" args "${args}")
    mirvactl_test(${prefix}.${name} ARGS ${args} EXPECT_RC ${rc} MATCH "${message}")
  endforeach()
endfunction()
codes_cases(Codes.Protocol ${protocol_code_cases})

# --version and -V: the tool's and the library's, read from the library file:
# nothing initialises the library, so no configuration is looked for (there
# is none here: an initialisation would fail with 0x8001).
foreach(flag --version -V)
  mirvactl_test(Version.WithoutInitialising${flag} ARGS ${flag} ENV WINDIR=@DIR@
                MATCH "^mirvactl ${PROJECT_VERSION}\nlibrary 03\\.45 \\(.*mirva[^\n]*\\)\n$"
                NOMATCH "initialis" "0x8001" "protocol")
endforeach()
mirvactl_test(Version.NoLibrary ARGS --version --lib @DIR@/absent${CMAKE_SHARED_LIBRARY_SUFFIX}
              EXPECT_RC 3 MATCH "^mirvactl ${PROJECT_VERSION}\n" "cannot read the version of .*absent")
# A file that is no library of the manager carries no version.
mirvactl_test(Version.NotTheLibrary ARGS --version --lib @DIR@/proto5${CMAKE_SHARED_LIBRARY_SUFFIX}
              COPY ${proto5} EXPECT_RC 3 MATCH "cannot read the version of [^\n]*proto5[^\n]*: it carries no version")

# "mirvactl help COMMAND" is the command's own help.
foreach(command tree run trace codes demo check --version)
  mirvactl_test(Help.Word.${command} ARGS help ${command} MATCH "^usage: mirvactl ${command}")
endforeach()
mirvactl_test(Help.Word.RunListsSteps ARGS help run MATCH "Steps:\n" "A step may end with '-> CODE'")
mirvactl_test(Usage.HelpUnknownCommand ARGS help nothing EXPECT_RC 2
              MATCH "unknown command 'nothing'")

# codes --json: one object on one line, for each form of the command.
# name, arguments ('+' separated), exit code, expected output (regex)
set(codes_json_cases
    "All|codes+--json|0|^\\{\"codes\": \\[\\{\"code\": 0, \"name\": \"MIRVA_OK\", \"meaning\": \"success\", \"fix\": \"\"\\}, [^\n]*\\{\"code\": 32788, \"name\": \"MIRVA_E_MISSING_ENTRY\"[^\n]*\\], \"protocols\": \\[\"pcsc\", \"simulator\"\\]\\}\n$"
    "LibraryCode|codes+--json+UNKNOWN_LAD|0|^\\{\"code\": 8192, \"library\": \\{\"code\": 8192, \"name\": \"MIRVA_E_UNKNOWN_LAD\", \"meaning\": \"[^\"]+\", \"fix\": \"[^\"]*\"\\}, \"protocols\": \\[\\]\\}\n$"
    "ForeignKnown|codes+0xA003+--json|0|^\\{\"code\": 40963, \"library\": null, \"protocols\": \\[\\{\"protocol\": \"pcsc\", \"name\": \"PCSC_NO_CARD\", [^\n]*\\{\"protocol\": \"simulator\", \"name\": \"SIM_BAD_SETTINGS\", [^\n]*\\]\\}\n$"
    "ForeignUnknown|codes+--json+0x1234|1|^\\{\"code\": 4660, \"library\": null, \"protocols\": \\[\\]\\}\n$"
    "ProtocolAll|codes+--json+--protocol+simulator|0|^\\{\"protocol\": \"simulator\", \"codes\": \\[\\{\"code\": 0, \"name\": \"SIM_OK\"[^\n]*\"SIM_INTERNAL_FAILURE\"[^\n]*\\]\\}\n$"
    "ProtocolOne|codes+--json+--protocol+pcsc+0xA003|0|^\\{\"protocol\": \"pcsc\", \"code\": 40963, \"entry\": \\{\"code\": 40963, \"name\": \"PCSC_NO_CARD\", \"meaning\": \"no card in the reader\"\\}\\}\n$"
    "ProtocolMissing|codes+--json+--protocol+pcsc+0xA0FF|1|^\\{\"protocol\": \"pcsc\", \"code\": 41215, \"entry\": null\\}\n$")
codes_cases(Codes.Json ${codes_json_cases})
