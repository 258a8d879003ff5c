# mirvactl tree on working and broken configurations (golden output).
mirvactl_test(Tree.TestProto ARGS tree --dir @DIR@ INI ${fixtures}/testproto.ini COPY ${proto5}
              GOLDEN ${golden}/tree_testproto.txt)
# Without --dir, the file the library reads: never ./mirva.ini. (Wine sets
# the Windows directory itself, so there the per-user directory is used.)
set(no_windows_ini "")
if(NOT MIRVA_WINDOWS)
  set(no_windows_ini ENV WINDIR=@DIR@/nowhere)
endif()
mirvactl_test(Tree.NotTheCurrentDirectory ARGS tree INI ${fixtures}/testproto.ini COPY ${proto5}
              ${no_windows_ini} EXPECT_RC 1
              MATCH "^configuration .*mirva.ini \\(the per-user directory; .*mirva.ini does not exist\\)\n"
                    "initialisation failed: 0x8001 MIRVA_E_NO_CONFIG"
                    "  looked for .*mirva.ini, then .*mirva.ini\n")
if(NOT MIRVA_WINDOWS)
  mirvactl_test(Tree.WindowsDirectory ARGS tree ENV WINDIR=@DIR@ INI ${fixtures}/testproto.ini
                COPY ${proto5}
                MATCH "^configuration <dir>/mirva.ini \\(the Windows directory\\)\n"
                      "initialisation: MIRVA_OK\nresource tree\n")
endif()

# --json: one object on one line, for the working and the broken cases.
mirvactl_test(Tree.Json ARGS tree --dir @DIR@ --json INI ${fixtures}/testproto.ini COPY ${proto5}
              MATCH "^\\{\"configuration\": \".*mirva.ini\", \"origin\": \"\", \"version\": \"03.45\", \"protocols\": \\[\\{\"protocol\": 5, \"version\": \"0345\"\\}\\], \"initialisation\": \\{\"code\": 0, \"name\": \"MIRVA_OK\""
                    "\"characteristics\": \"43 4F 4D 31 3A 39 36 30 30\", \"characteristicsText\": \"COM1:9600\","
                    ", \"sessions\": 0,"
                    "\"names\": \\[\\{\"alias\": 1, \"name\": \"CARTE\"\\}, \\{\"alias\": 0, \"name\": \"LECT1\"\\}\\]"
                    "\\}\n$"
              NOMATCH "\n.")
mirvactl_test(Tree.Json.InitialisationFails ARGS tree --dir @DIR@ --json
              INI ${fixtures}/no_channel_count.ini EXPECT_RC 1
              MATCH "\"initialisation\": \\{\"code\": 32781, \"name\": \"MIRVA_E_BAD_CONFIG\", \"meaning\": \"PropagErrABMAT is neither"
              NOMATCH "resourceTree" "\n.")
mirvactl_test(Tree.Json.NoSession ARGS tree --dir @DIR@ --json INI ${fixtures}/missing_library.ini
              EXPECT_RC 1
              MATCH "\"resourceTree\": null, \"refused\": .\\{\"lad\": \"LECT1\", \"result\": \\{\"code\": 512, \"name\": \"MIRVA_E_OUT_OF_SERVICE"
              NOMATCH "\n.")
if(TARGET mirvasim)
  # The examples belong to the simulator: checked by their key lines only.
  mirvactl_test(Tree.Example ARGS tree --dir @DIR@ COPY ${PROJECT_BINARY_DIR}/examples
                MATCH "initialisation: MIRVA_OK" "characteristics \"SIMULATEUR\""
                      "LAD 1: CARTE \\(alias 1\\), LECT1 \\(main\\)")
endif()

# Each broken configuration: its initialisation error with the fix, or the
# LADs that refused a session.
mirvactl_test(Tree.NoConfiguration ARGS tree --dir @DIR@ EXPECT_RC 1
              GOLDEN ${golden}/tree_no_configuration.txt)
foreach(broken no_channel_count long_lad_name missing_library)
  mirvactl_test(Tree.Broken.${broken} ARGS tree --dir @DIR@ INI ${fixtures}/${broken}.ini
                EXPECT_RC 1 GOLDEN ${golden}/tree_${broken}.txt)
endforeach()
mirvactl_test(Tree.Broken.refused_init ARGS tree --dir @DIR@ INI ${fixtures}/refused_init.ini
              COPY ${proto5} EXPECT_RC 1 GOLDEN ${golden}/tree_refused_init.txt)

mirvactl_test(Tree.MissingDirectory ARGS tree --dir @DIR@/nowhere EXPECT_RC 3
              MATCH "configuration directory .*nowhere does not exist")
mirvactl_test(Tree.MissingLibrary ARGS tree --dir @DIR@ --lib @DIR@/absent${CMAKE_SHARED_LIBRARY_SUFFIX}
              EXPECT_RC 3 MATCH "mirvactl: cannot load .*absent")
mirvactl_test(Tree.NotTheLibrary ARGS tree --dir @DIR@ --lib @DIR@/proto5${CMAKE_SHARED_LIBRARY_SUFFIX}
              COPY ${proto5} EXPECT_RC 3 MATCH "has no export named OuvrirSession")

# A protocol library's own code is named by that library's table: name,
# meaning and the section at fault, as text and in the JSON.
if(TARGET mirvasim)
  set(simulator_copy "$<TARGET_FILE:mirvasim>>mirvasim${CMAKE_SHARED_LIBRARY_SUFFIX}")
  mirvactl_test(Tree.ProtocolCodeNamed ARGS tree --dir @DIR@
                INI ${fixtures}/simulator_refused.ini COPY ${simulator_copy} EXPECT_RC 1
                MATCH "initialisation failed: 0xA003 SIM_BAD_SETTINGS\n  0xA003 SIM_BAD_SETTINGS of the simulator protocol library \\(mirvasim[^)]*\\): a value in the \\[Simulateur\\] section of mirva.ini is out of range. section at fault: \\[Simulateur\\]\n")
  mirvactl_test(Tree.Json.ProtocolCodeNamed ARGS tree --dir @DIR@ --json
                INI ${fixtures}/simulator_refused.ini COPY ${simulator_copy} EXPECT_RC 1
                MATCH "\"initialisation\": \\{\"code\": 40963, \"name\": \"SIM_BAD_SETTINGS\", [^}]*\"protocolCode\": \\{\"library\": \"mirvasim[^\"]*\", \"protocol\": \"simulator\", \"name\": \"SIM_BAD_SETTINGS\", \"meaning\": \"a value in the \\[Simulateur\\] section[^\"]*\", \"section\": \"\\[Simulateur\\]\"\\}")
endif()
