# mirvactl tree on working and broken configurations (golden output).
mirvactl_test(Tree.TestProto ARGS tree --dir @DIR@ INI ${fixtures}/testproto.ini COPY ${proto5}
              GOLDEN ${golden}/tree_testproto.txt)
mirvactl_test(Tree.CurrentDirectory ARGS tree INI ${fixtures}/testproto.ini COPY ${proto5}
              GOLDEN ${golden}/tree_testproto.txt)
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
