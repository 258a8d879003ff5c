# mirvactl check: for each way a configuration is refused, the culprit is
# named by section, key and value, and the exit code says whether the
# library initialises. Each case is the base configuration below with some
# of its lines replaced (a replacement of "" drops the line).
string(CONCAT check_base
    "[CONFIG]\n<PROPAGATE>\n<CHANNELS>\n\n[Canal1]\n<TCANAL>\n<INDEX>\n<PROTOCOL>\n<NBPAD>\nCaracteristiques=COM1\n\n"
    "[Canal1.PAD1]\n<PAD>\n<NBLAD>\n\n[Canal1.PAD1.LAD1]\n<LAD>\n<NOMLAD>\n<ALIASES>\n<MORE>\n"
    "[Protocole5]\n<NOMLIB>\n<EXTRA>\n")
set(check_defaults PROPAGATE=PropagErrABMAT=0 CHANNELS=NbCanaux=1 TCANAL=Tcanal=2 INDEX=Index=1
    PROTOCOL=Protocole=5 NBPAD=NbPAD=1 PAD=PAD=0 NBLAD=NbLAD=1 LAD=LAD=1 NOMLAD=NomLAD=LECT1
    "ALIASES=NbAlias=1\nNomAlias1=CARTE" MORE= NOMLIB=NomLib=proto5@SUFFIX@ EXTRA=)

# A library file that is not one, and the test library without ProExchange.
set(not_a_library "${fixtures}/testproto.ini>notalib${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(no_exchange "$<TARGET_FILE:testproto_noexchange>>proto5${CMAKE_SHARED_LIBRARY_SUFFIX}")
if(MIRVA_WINDOWS)
  set(loader_text "error 193")
else()
  set(loader_text "invalid ELF header")
endif()
set(second_lad "[Canal1.PAD1.LAD2]\nLAD=2\nNomLAD=CARTE")
# A second channel on its own protocol, for the cases that break only it
# (the library keeps the status of the first channel of the file alone).
set(second_channel "[Canal2]\nTcanal=2\n")
set(second_channel_tail "NbPAD=1\n[Canal2.PAD1]\nPAD=0\nNbLAD=1\n[Canal2.PAD1.LAD1]\nLAD=1\nNomLAD=LECT2\n")
set(no_exchange_as_6 "$<TARGET_FILE:testproto_noexchange>>proto6${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(simulator "$<TARGET_FILE:mirvasim>>mirvasim${CMAKE_SHARED_LIBRARY_SUFFIX}")

# name | exit code | expected output (regex, '.' for a semicolon) | replacements ('+'
# separated; COPY=a&b copies several files, ARGS= adds options to check)
set(check_cases
    "PropagateNotBoolean|1|error 0x800D MIRVA_E_BAD_CONFIG: \\[CONFIG\\] PropagErrABMAT=2: must be 0 or 1|PROPAGATE=PropagErrABMAT=2"
    "NoChannelCount|1|error 0x800D MIRVA_E_BAD_CONFIG: \\[CONFIG\\] NbCanaux: is missing|CHANNELS="
    "ChannelCount1000|1|error 0x800D MIRVA_E_BAD_CONFIG: \\[CONFIG\\] NbCanaux=1000: must be 1 to 255|CHANNELS=NbCanaux=1000"
    "ChannelCountZero|1|error 0x8003 MIRVA_E_BAD_COUNT: \\[CONFIG\\] NbCanaux=0: must be 1 to 255|CHANNELS=NbCanaux=0"
    "PadCountMissing|1|error 0x8003 MIRVA_E_BAD_COUNT: \\[Canal1\\] NbPAD: must be 1 to 255|NBPAD="
    "LadCountTooLarge|1|error 0x8003 MIRVA_E_BAD_COUNT: \\[Canal1.PAD1\\] NbLAD=256: must be 1 to 255|NBLAD=NbLAD=256"
    "AliasCountNegative|1|error 0x8003 MIRVA_E_BAD_COUNT: \\[Canal1.PAD1.LAD1\\] NbAlias=-1: must be 0 to 255|ALIASES=NbAlias=-1"
    "MoreChannelsThanSections|1|warning: \\[CONFIG\\] NbCanaux=2: counts more sections than the file has: \\[Canal2\\] is missing\nerror 0x8004 MIRVA_E_NO_PROTOCOL_KEY: \\[Canal2\\] Protocole: is missing|CHANNELS=NbCanaux=2"
    "MorePadsThanSections|1|warning: \\[Canal1\\] NbPAD=2: counts more sections than the file has: \\[Canal1.PAD2\\] is missing\nerror 0x800F MIRVA_E_BAD_PAD: \\[Canal1.PAD2\\] PAD: is missing|NBPAD=NbPAD=2"
    "NoProtocolKey|1|error 0x8004 MIRVA_E_NO_PROTOCOL_KEY: \\[Canal1\\] Protocole: is missing|PROTOCOL="
    "ProtocolAbove99|1|error 0x8005 MIRVA_E_BAD_PROTOCOL: \\[Canal1\\] Protocole=100: must be 0 to 99|PROTOCOL=Protocole=100"
    "ChannelType256|1|error 0x8007 MIRVA_E_BAD_CHANNEL: \\[Canal1\\] Tcanal=256: must be 1 to 255|TCANAL=Tcanal=256"
    "IndexEmpty|1|error 0x8007 MIRVA_E_BAD_CHANNEL: \\[Canal1\\] Index: is missing or empty|INDEX=Index="
    "IndexNumber64|1|error 0x8007 MIRVA_E_BAD_CHANNEL: \\[Canal1\\] Index=64: its number must be 1 to 63|INDEX=Index=64"
    "IndexNumberNegative|1|error 0x8007 MIRVA_E_BAD_CHANNEL: \\[Canal1\\] Index=-5: its number must be 1 to 63|INDEX=Index=-5"
    "PadKeyMissing|1|error 0x800F MIRVA_E_BAD_PAD: \\[Canal1.PAD1\\] PAD: is missing|PAD="
    "LadNumber300|1|error 0x8010 MIRVA_E_BAD_LAD: \\[Canal1.PAD1.LAD1\\] LAD=300: must be 0 to 255|LAD=LAD=300"
    "NameOfNine|1|error 0x8011 MIRVA_E_BAD_NAME: \\[Canal1.PAD1.LAD1\\] NomLAD=LECTEUR12: is 9 characters long|NOMLAD=NomLAD=LECTEUR12"
    "AliasMissing|1|error 0x8011 MIRVA_E_BAD_NAME: \\[Canal1.PAD1.LAD1\\] NomAlias2: is missing \\(NbAlias counts more|ALIASES=NbAlias=2\nNomAlias1=CARTE"
    "CommentAfterName|1|warning: \\[Canal1.PAD1.LAD1\\] NomLAD=LECT1  . main name: text after the value looks like a comment[^\n]*\nerror 0x8011 MIRVA_E_BAD_NAME: \\[Canal1.PAD1.LAD1\\] NomLAD=LECT1  . main name: is [0-9]+ characters long|NOMLAD=NomLAD=LECT1  <SEMI> main name"
    "MissingEntryPoint|1|error 0x8014 MIRVA_E_MISSING_ENTRY: \\[Protocole5\\] NomLib=proto5[^:]*: lacks the entry point ProExchange:|COPY=${no_exchange}"
    "LibraryNotLoading|1|error 0x8006 MIRVA_E_NO_LIBRARY: \\[Protocole5\\] NomLib=notalib[^:]*: does not load: [^\n]*${loader_text}[^\n]*. \\[Canal1\\] LAD LECT1 cannot be used\ninitialisation: MIRVA_OK\nnot usable as it is|NOMLIB=NomLib=notalib@SUFFIX@+COPY=${not_a_library}"
    "LibraryAbsent|1|error 0x8006 MIRVA_E_NO_LIBRARY: \\[Protocole5\\] NomLib=absent[^:]*: [^\n]*absent[^\n]* does not exist[^\n]*. \\[Canal1\\] LAD LECT1 cannot be used|NOMLIB=NomLib=absent@SUFFIX@"
    "NoLibraryKey|1|error 0x8006 MIRVA_E_NO_LIBRARY: \\[Protocole5\\] NomLib: is missing: \\[Canal1\\] names protocol 5[^\n]*. \\[Canal1\\] LAD LECT1 cannot be used|NOMLIB="
    "TraceDirWithoutSeparator|0|warning: \\[DIR\\] DirExe=<dir>/trace: does not end with a separator|EXTRA=[DIR]\nDirExe=@WDIR@@SEP@trace"
    "SameNameTwice|0|warning: \\[Canal1.PAD1.LAD2\\] NomLAD=CARTE: the name CARTE is also \\[Canal1.PAD1.LAD1\\] NomAlias1|NBLAD=NbLAD=2+MORE=${second_lad}"
    "NamesDifferingByCase|0|warning: \\[Canal1.PAD1.LAD2\\] NomLAD=carte: differs from \\[Canal1.PAD1.LAD1\\] NomAlias1=CARTE only by case|NBLAD=NbLAD=2+MORE=[Canal1.PAD1.LAD2]\nLAD=2\nNomLAD=carte"
    "ConnectRefused|0|warning 0x800C MIRVA_E_CONNECT: \\[Canal1.PAD1.LAD1\\] NomLAD=LECT1: the protocol library \\(\\[Protocole5\\] NomLib=proto5[^)]*\\) refused to connect the channel[^\n]*Caracteristiques=COM1\n|EXTRA=[proto5]\nConnect=0x55"
    "InitRefused|1|initialisation failed: 0x0077 [^\n]*\n  a protocol library's own result \\(from its ProInit\\)|EXTRA=[proto5]\nInit=0x77"
    # A channel other than the first: the library initialises, and its LADs
    # still cannot be used. Each is named with its channel, LADs and cause.
    "SecondChannelIndex64|1|error 0x8007 MIRVA_E_BAD_CHANNEL: \\[Canal2\\] Index=64: its number must be 1 to 63: the channel is put out of service. \\[Canal2\\] LAD LECT2 cannot be used\ninitialisation: MIRVA_OK\nnot usable as it is|CHANNELS=NbCanaux=2+EXTRA=${second_channel}Index=64\nProtocole=5\n${second_channel_tail}"
    "SecondChannelMissingEntry|1|error 0x8014 MIRVA_E_MISSING_ENTRY: \\[Protocole6\\] NomLib=proto6[^:]*: lacks the entry point ProExchange: the manager never initialises it. \\[Canal2\\] LAD LECT2 cannot be used\ninitialisation: MIRVA_OK|CHANNELS=NbCanaux=2+EXTRA=${second_channel}Index=2\nProtocole=6\n${second_channel_tail}[Protocole6]\nNomLib=proto6@SUFFIX@+COPY=${proto5}&${no_exchange_as_6}"
    "SimulatorRefusesSettings|1|error 0xA003 SIM_BAD_SETTINGS: \\[Protocole7\\] NomLib=mirvasim[^:]*: its ProInit refused to start: 0xA003 SIM_BAD_SETTINGS of the simulator protocol library \\(mirvasim[^)]*\\): a value in the \\[Simulateur\\] section of mirva.ini is out of range. section at fault: \\[Simulateur\\]. \\[Canal2\\] LAD LECT2 cannot be used|CHANNELS=NbCanaux=2+EXTRA=${second_channel}Index=2\nProtocole=7\n${second_channel_tail}[Protocole7]\nNomLib=mirvasim@SUFFIX@\n[Simulateur]\nPinTries=99+COPY=${proto5}&${simulator}"
    "ConnectRefusedStrict|1|error 0x800C MIRVA_E_CONNECT: \\[Canal1.PAD1.LAD1\\] NomLAD=LECT1: the protocol library|EXTRA=[proto5]\nConnect=0x55+ARGS=--strict"
    "MisspeltSection|1|warning: \\[CONFG\\]: is not a section the library reads: did you mean \\[CONFIG\\]\\?|PROPAGATE=[CONFG]\nNbCanaux=1\n[X]"
    "MisspeltKey|0|warning: \\[Canal1\\] Caracteristique: is not a key the library reads in this section: did you mean Caracteristiques\\?\n|NBPAD=NbPAD=1\nCaracteristique=COM2"
    "UnreadSection|0|warning: \\[Canal1.PAD1.LAD2\\]: is not read: no count and no channel's protocol reaches it|MORE=${second_lad}"
    "TraceDirAbsent|0|warning: \\[DIR\\] DirExe=<dir>/absent.: the directory [^\n]*absent[^\n]* does not exist|EXTRA=[DIR]\nDirExe=@WDIR@@SEP@absent@SEP@"
    "CrossProcessOn|0|exclusivities across processes: on, lock file <dir>/mirva-[0-9a-f]+-[0-9a-f]+[.]lck\ninitialisation: MIRVA_OK|PROPAGATE=PropagErrABMAT=0\nExclusiviteSysteme=1"
    "CrossProcessNotBoolean|1|error 0x800D MIRVA_E_BAD_CONFIG: \\[CONFIG\\] ExclusiviteSysteme=2: is neither 0 nor 1|PROPAGATE=PropagErrABMAT=0\nExclusiviteSysteme=2"
    "Clean|0|configuration <dir>/mirva.ini\nprotocol libraries from <dir>/\nexclusivities across processes: off\ninitialisation: MIRVA_OK\n$|")

# A lock file the library may not use (natively: a group that does not
# exist; on Windows the group is not the library's to set).
if(NOT MIRVA_WINDOWS)
  list(APPEND check_cases
    "CrossProcessLockFileRefused|1|error 0x800D MIRVA_E_BAD_CONFIG: \\[CONFIG\\] ExclusiviteSysteme=1: the lock file <dir>/mirva-[0-9a-f]+-[0-9a-f]+[.]lck cannot be opened or may not be used|PROPAGATE=PropagErrABMAT=0\nExclusiviteSysteme=1\nGroupeVerrou=no-such-group-mirva")
endif()

foreach(case ${check_cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 rc)
  list(GET fields 2 pattern)
  list(GET fields 3 replacements)
  string(REPLACE "+" ";" replacements "${replacements}")
  set(copy ${proto5})
  foreach(entry ${replacements})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} slot)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 over_${slot})
    set(has_${slot} TRUE)
  endforeach()
  if(has_COPY)
    string(REPLACE "&" ";" copy "${over_COPY}")
  endif()
  set(extra_args "")
  if(has_ARGS)
    set(extra_args ${over_ARGS})
  endif()
  set(text "${check_base}")
  foreach(entry ${check_defaults})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} slot)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 value)
    if(has_${slot})
      set(value "${over_${slot}}")
    endif()
    if(value STREQUAL "")
      string(REPLACE "<${slot}>\n" "" text "${text}")
    else()
      string(REPLACE "<${slot}>" "${value}" text "${text}")
    endif()
    unset(has_${slot})
  endforeach()
  unset(has_COPY)
  unset(has_ARGS)
  string(REPLACE "<SEMI>" ";" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/check/${name}.ini "${text}")
  mirvactl_test(Check.${name} ARGS check ${extra_args} --dir @DIR@ INI ${CMAKE_CURRENT_BINARY_DIR}/check/${name}.ini
                COPY ${copy} EXPECT_RC ${rc} MATCH "${pattern}")
endforeach()

# No file at all, and the same verdict as one JSON object.
mirvactl_test(Check.NoConfiguration ARGS check --dir @DIR@ EXPECT_RC 1
              MATCH "error 0x8001 MIRVA_E_NO_CONFIG: no mirva.ini: [^\n]*<dir>/mirva.ini [a-z]+ be opened")
mirvactl_test(Check.Json ARGS check --dir @DIR@ --json INI ${CMAKE_CURRENT_BINARY_DIR}/check/NoProtocolKey.ini
              COPY ${proto5} EXPECT_RC 1
              MATCH "^{\"configuration\": \"[^\"]*mirva.ini\", [^\n]*\"status\": 32772, \"statusName\": \"MIRVA_E_NO_PROTOCOL_KEY\", \"initialises\": false, \"findings\": \\[{\"severity\": \"error\", \"code\": 32772, \"codeName\": \"MIRVA_E_NO_PROTOCOL_KEY\", \"section\": \"Canal1\", \"key\": \"Protocole\", \"value\": \"\", \"message\": \"is missing[^\"]*\"}\\]}\n$")
# --no-connect opens no session: the refused connection goes unseen.
mirvactl_test(Check.NoConnect ARGS check --no-connect --dir @DIR@
              INI ${CMAKE_CURRENT_BINARY_DIR}/check/ConnectRefused.ini COPY ${proto5}
              MATCH "initialisation: MIRVA_OK" NOMATCH "0x800C")

# Without --dir the library's own directories count: a file in the Windows
# directory hides the per-user one (HOMEDRIVE + HOMEPATH + WINDIR). Natively
# only: under Wine the Windows directory is the prefix's, shared by all.
if(NOT MIRVA_WINDOWS)
  set(shadow_dir ${CMAKE_CURRENT_BINARY_DIR}/scratch/Check.ShadowedPerUserFile)
  # Copied as it is, not configured: the library's file name written out.
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/check/Clean.ini clean_text)
  string(REPLACE "@SUFFIX@" "${CMAKE_SHARED_LIBRARY_SUFFIX}" clean_text "${clean_text}")
  set(clean_ini ${CMAKE_CURRENT_BINARY_DIR}/check/CleanResolved.ini)
  file(WRITE ${clean_ini} "${clean_text}")
  mirvactl_test(Check.ShadowedPerUserFile ARGS check --no-connect
                ENV WINDIR=@DIR@/windows HOMEDRIVE= HOMEPATH=@DIR@/home
                COPY "${clean_ini}>windows/mirva.ini" "${clean_ini}>home${shadow_dir}/windows/mirva.ini"
                     "$<TARGET_FILE:testproto>>windows/proto5${CMAKE_SHARED_LIBRARY_SUFFIX}"
                MATCH "configuration <dir>/windows/mirva.ini\n"
                      "warning: <dir>/windows/mirva.ini shadows <dir>/home<dir>/windows/mirva.ini: the library reads the Windows directory's file first")
endif()

# A bare NomLib absent from the Windows directory comes from the folder
# "mirva" beside the library, as the library itself finds it (here a copy of
# the library with the test library in that folder).
mirvactl_test(Check.InstalledProtocolFolder
              ARGS check --dir @DIR@ --lib @WDIR@@SEP@lib@SEP@$<TARGET_FILE_NAME:mirva>
              INI ${CMAKE_CURRENT_BINARY_DIR}/check/Clean.ini
              COPY "$<TARGET_FILE:mirva>>lib/$<TARGET_FILE_NAME:mirva>"
                   "$<TARGET_FILE:testproto>>lib/mirva/proto5${CMAKE_SHARED_LIBRARY_SUFFIX}"
              MATCH "initialisation: MIRVA_OK\n$" NOMATCH "0x8006" "0x0200")
