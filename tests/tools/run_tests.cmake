# mirvactl run: a whole session on the test library (golden), what stops a
# run, and script errors, which are found before any step runs.
set(session_script
    "# A session from open to close, as a CI job would replay it"
    "version"
    "open a APP LECT1"
    "open b AUDIT CARTE"
    "open c APP CARTE -> ALREADY_OPEN"
    "open d APP NOPE -> MIRVA_E_UNKNOWN_LAD"
    "exclusive x a:lad"
    "exclusive y b:3 -> CONFLICT"
    "send a 00 A4 04 00 02 3F 00"
    "send a 00 B0 00 00 param=0x12 max=2 -> 0x10"
    "send b 00 B0 00 00 -> EXCLUSIVITY"
    "write session a 31 32 33 34"
    "read session a"
    "read session a max=2 -> SIZE"
    "read session b -> NOTHING"
    "write lad a CA FE"
    "read lad a"
    "read lad b -> EXCLUSIVITY"
    "dump session a"
    "dump resource b"
    "close a -> CONFLICT"
    "release x"
    "release x -> UNKNOWN_NUMBER"
    "close a"
    "close b"
    "close 77 -> 0x1000")
mirvactl_test(Run.Session ARGS run --dir @DIR@ script.txt INI ${fixtures}/testproto.ini
              COPY ${proto5} LINES ${session_script} GOLDEN ${golden}/run_session.txt)
mirvactl_test(Run.FromStandardInput ARGS run --dir @DIR@ - STDIN INI ${fixtures}/testproto.ini
              COPY ${proto5} LINES ${session_script} GOLDEN ${golden}/run_session.txt)

# The first unexpected result ends the run unless --keep-going.
set(unexpected_script "open a APP LECT1" "open b APP NOPE" "close a")
mirvactl_test(Run.StopsAtUnexpected ARGS run --dir @DIR@ script.txt INI ${fixtures}/testproto.ini
              COPY ${proto5} LINES ${unexpected_script} EXPECT_RC 1
              MATCH "line 2: open b APP NOPE -> MIRVA_E_UNKNOWN_LAD \\(expected MIRVA_OK\\)"
                    "mirvactl: line 2: unexpected 0x2000 MIRVA_E_UNKNOWN_LAD: no LAD bears"
              NOMATCH "line 3")
mirvactl_test(Run.KeepGoing ARGS run --keep-going --dir @DIR@ script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5} LINES ${unexpected_script} EXPECT_RC 1
              MATCH "line 3: close a -> MIRVA_OK")
mirvactl_test(Run.LabelOfFailedStep ARGS run --keep-going --dir @DIR@ script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5}
              LINES "open a APP NOPE" "close a" EXPECT_RC 1
              MATCH "'a' has no number: the step that should give it failed")
mirvactl_test(Run.InitialisationFails ARGS run --dir @DIR@ script.txt
              INI ${fixtures}/no_channel_count.ini LINES "open a APP LECT1" EXPECT_RC 1
              MATCH "-> MIRVA_E_BAD_CONFIG \\(expected MIRVA_OK\\)" "fix: set \\[CONFIG\\] NbCanaux")
mirvactl_test(Run.MissingScript ARGS run --dir @DIR@ absent.txt EXPECT_RC 4
              MATCH "cannot read the script absent.txt: No such file or directory")
if(NOT MIRVA_WINDOWS)
  # Without --dir: the Windows directory's mirva.ini, named on stderr.
  mirvactl_test(Run.WindowsDirectory ARGS run script.txt ENV WINDIR=@DIR@
                INI ${fixtures}/testproto.ini COPY ${proto5} LINES "open a APP LECT1" "close a"
                MATCH "mirvactl: run: configuration <dir>/mirva.ini \\(the Windows directory\\)"
                      "line 1: open a APP LECT1 -> MIRVA_OK")
endif()

# --json: one object per step and line.
mirvactl_test(Run.Json ARGS run --json --dir @DIR@ script.txt INI ${fixtures}/testproto.ini
              COPY ${proto5}
              LINES "open a APP LECT1" "open b AUDIT CARTE" "exclusive x a:lad"
                    "exclusive y b:3 -> CONFLICT" "send a 00 B0 00 00" "echo done" "wait 10"
                    "write session a 31 32" "read session a" "dump session a" "close 77 -> any"
              MATCH "^\\{\"line\": 1, \"step\": \"open a APP LECT1\", \"result\": 0, \"name\": \"MIRVA_OK\", \"expected\": \"MIRVA_OK\", \"ok\": true, \"session\": 1, \"lad\": 1\\}\n"
                    "\n\\{\"line\": 4, \"step\": \"exclusive y b:3\", \"result\": 4, \"name\": \"MIRVA_E_CONFLICT\", \"expected\": \"MIRVA_E_CONFLICT\", \"ok\": true, \"list\": \"2:3\", \"holderClient\": \"APP\", \"holderLad\": \"LECT1\"\\}\n"
                    "\"reply\": \"61 62 90 00\"\\}\n"
                    "\n\\{\"line\": 6, \"echo\": \"done\"\\}\n"
                    "\"data\": \"31 32\"\\}\n"
                    "\"records\": 4, \"sessionTree\": .\\{\"client\": \"AUDIT\", "
                    "\"step\": \"close 77\", \"result\": 4096, \"name\": \"MIRVA_E_UNKNOWN_NUMBER\", \"expected\": null, \"ok\": true"
              NOMATCH "\n[^{]" "line 1:")

# sw= on a send: the reply's status word (61 62 90 00 from the test library)
# against a mask; a mismatch fails the script at that line.
# name, mask, exit code, message
set(status_word_cases
    "Exact|9000|0|line 3: send a 00 B0 00 00 sw=9000 -> MIRVA_OK: reply 4 bytes: 61 62 90 00\n"
    "Mask|90xx|0|-> MIRVA_OK: reply 4 bytes"
    "MaskAnyCase|9X0x|0|-> MIRVA_OK: reply 4 bytes"
    "Differs|6A82|1|mirvactl: line 3: status word 9000, expected 6A82"
    "MaskDiffers|61xx|1|line 3: .* \\(status word 9000, expected 61xx\\)\n")
foreach(case ${status_word_cases})
  table_row("${case}" name mask rc message)
  set(lines "open a APP LECT1" "exclusive x a:lad" "send a 00 B0 00 00 sw=${mask}" "release x")
  mirvactl_test(Run.StatusWord.${name} ARGS run --dir @DIR@ script.txt
                INI ${fixtures}/testproto.ini COPY ${proto5} LINES ${lines} EXPECT_RC ${rc}
                MATCH "${message}")
endforeach()
mirvactl_test(Run.StatusWord.StopsTheRun ARGS run --dir @DIR@ script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5}
              LINES "open a APP LECT1" "exclusive x a:lad" "send a 00 B0 00 00 sw=6Fxx" "release x"
              EXPECT_RC 1 NOMATCH "line 4")

# Waits over a second count the seconds, on a terminal only.
mirvactl_test(Run.WaitWithoutTerminal ARGS run --dir @DIR@ script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5} LINES "wait 1200"
              MATCH "line 1: wait 1200" NOMATCH "waiting")
find_program(MIRVA_SCRIPT_PROGRAM script)
if(NOT MIRVA_WINDOWS AND MIRVA_SCRIPT_PROGRAM)
  # script(1) runs mirvactl on a pseudo-terminal.
  mirvactl_test(Run.WaitOnTerminal TOOL ${MIRVA_SCRIPT_PROGRAM}
                ARGS -qec "$<TARGET_FILE:mirvactl> run --dir @DIR@ script.txt" /dev/null
                INI ${fixtures}/testproto.ini COPY ${proto5} LINES "wait 1500"
                MATCH "waiting 1/2 s" "waiting 2/2 s" "line 1: wait 1500")
endif()

# The trace written while the run goes on, decoded by the trace step.
mirvactl_test(Run.Trace ARGS run --dir @DIR@ script.txt INI ${fixtures}/trace.ini COPY ${proto5}
              LINES "open a APP LECT1" "exclusive x a:pad" "write session a 01 02 03" "wait 1500"
                    "trace" "release x" "close a"
              MATCH "trace: 7 records"
                    "      client APP, exclusivity 1\n        session 1 on LECT1, exclusivity 1, context 3 bytes"
                    "      PAD 0, exclusivity 1")

# Script errors: name, lines ('+' separated), message. No step runs.
set(script_errors
    "UnknownCommand|open a C LECT1+opne b C LECT1|script.txt:2: unknown command 'opne'"
    "UnknownLabel|close s9|script.txt:1: no session named 's9' \\(label it with open first"
    "BadHex|open a C LECT1+send a 0G|script.txt:2: expected hex bytes"
    "OddHex|open a C LECT1+send a 001|script.txt:2: expected hex bytes"
    "MissingArguments|open a|script.txt:1: expected 'open LABEL CLIENT LAD', got 1 argument"
    "BadLevel|open a C LECT1+exclusive x a:4|script.txt:2: expected SESSION:LEVEL with LEVEL"
    "WrongLabelKind|open a C LECT1+release a|'a' names a session, not an exclusivity"
    "UnknownCode|version -> NOPE|script.txt:1: unknown result code 'NOPE'"
    "TwoCodes|version -> OK OK|script.txt:1: expected one result code after '->'"
    "ContextKind|open a C LECT1+read bogus a|script.txt:2: expected 'session' or 'lad'"
    "BadKey|open a C LECT1+read session a size=3|expected 'max=N' after the session"
    "BadLabel|open 1a C LECT1|expected a label"
    "WaitTooLong|wait 9999999|expected milliseconds from 0 to 600000"
    "StatusMaskShort|open a C LECT1+send a 00 sw=90|sw needs four hex digits, x for any"
    "StatusMaskNotHex|open a C LECT1+send a 00 sw=90G0|got '90G0'")
foreach(case ${script_errors})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 lines)
  list(GET fields 2 message)
  string(REPLACE "+" ";" lines "${lines}")
  mirvactl_test(Script.${name} ARGS run --dir @DIR@ script.txt INI ${fixtures}/testproto.ini
                COPY ${proto5} LINES ${lines} EXPECT_RC 2 MATCH "${message}" NOMATCH "line 1:")
endforeach()

if(TARGET mirvasim)
  mirvactl_test(Demo.Runs ARGS demo
                MATCH "initialisation: MIRVA_OK"
                      "open b AUDIT CARTE -> MIRVA_OK: session 2, LAD 1"
                      "exclusive y b:lad -> MIRVA_E_CONFLICT: list 2:3, held by client DEMO on LECT1"
                      "49 4D -> MIRVA_OK: reply 15 bytes: 6F 0B 84 09 F0 4D 49 52 56 41 53 49 4D 90 00"
                      "read lad a -> MIRVA_OK: 8 bytes: 4C 41 53 54 20 55 53 45"
                      "trace: 18 records" "close b -> MIRVA_OK")
  mirvactl_test(Demo.MissingExamples ARGS demo --dir @DIR@/nowhere EXPECT_RC 4
                MATCH "cannot copy .*nowhere to a scratch directory: [A-Z][a-z]")
endif()

# A step's result that is a protocol library's own code is named by that
# library's table, as text and in the JSON.
if(TARGET mirvasim)
  set(simulator_copy "$<TARGET_FILE:mirvasim>>mirvasim${CMAKE_SHARED_LIBRARY_SUFFIX}")
  mirvactl_test(Run.ProtocolCodeNamed ARGS run --dir @DIR@ script.txt
                INI ${fixtures}/simulator_refused.ini COPY ${simulator_copy}
                LINES "open a APP LECT1 -> any" EXPECT_RC 0
                MATCH "line 1: open a APP LECT1 -> SIM_BAD_SETTINGS\n")
  mirvactl_test(Run.Json.ProtocolCodeNamed ARGS run --json --dir @DIR@ script.txt
                INI ${fixtures}/simulator_refused.ini COPY ${simulator_copy}
                LINES "open a APP LECT1" EXPECT_RC 1
                MATCH "\"result\": 40963, \"name\": \"SIM_BAD_SETTINGS\", [^\n]*\"protocolCode\": \\{\"library\": \"mirvasim[^\"]*\", \"protocol\": \"simulator\", \"name\": \"SIM_BAD_SETTINGS\", [^\n]*\"section\": \"\\[Simulateur\\]\"\\}"
                       "mirvactl: line 1: unexpected 0xA003 SIM_BAD_SETTINGS: 0xA003 SIM_BAD_SETTINGS of the simulator protocol library")
endif()

# mirvactl pcsc finds mirva.ini as every command does (the library's own
# lookup, never the current directory), and says which file on stderr before
# it asks PC/SC, whose presence decides the exit code. Natively only: under
# Wine the Windows directory is the prefix's, shared by all.
get_target_property(mirvactl_definitions mirvactl COMPILE_DEFINITIONS)
if(NOT MIRVA_WINDOWS AND "MIRVACTL_PCSC=1" IN_LIST mirvactl_definitions)
  mirvactl_test(Pcsc.LibraryLookup ARGS pcsc ENV WINDIR=@DIR@ INI ${fixtures}/testproto.ini
                EXPECT_RC any MATCH "mirvactl: pcsc: configuration <dir>/mirva.ini \\(the Windows directory\\)")
endif()
