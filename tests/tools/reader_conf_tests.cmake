# mirvactl reader-conf (Linux, where the IFD handler is built): the entries
# for the example configuration name the build tree's handler; a channel of
# the PC/SC bridge is refused whatever its file is called.
if(NOT TARGET ifdmirva OR NOT TARGET mirvasim)
  return()
endif()
set(simulator "$<TARGET_FILE:mirvasim>>mirvasim.so")
mirvactl_test(ReaderConf.Example ARGS reader-conf --dir @DIR@
              INI ${PROJECT_BINARY_DIR}/examples/mirva.ini COPY ${simulator}
              MATCH "# The LADs of <dir>/mirva.ini as PC/SC readers"
                    "# pcscd's environment: WINDIR=<dir>"
                    "FRIENDLYNAME \"mirva LECT1\"" "DEVICENAME mirva:LECT2"
                    "DEVICENAME mirva:LECT3" "DEVICENAME mirva:PINPAD"
                    "LIBPATH $<TARGET_FILE:ifdmirva>"
              NOMATCH "DEVICENAME mirva:CARTE" "refused")
if(TARGET mirvapcsc)
  mirvactl_test(ReaderConf.BridgeRefused EXPECT_RC 1 ARGS reader-conf --dir @DIR@
                INI ${fixtures}/reader_conf_bridge.ini
                COPY ${simulator} "$<TARGET_FILE:mirvapcsc>>reader.so"
                MATCH "refused: CARTE: \\[Canal1\\] is driven by the PC/SC bridge \\(<dir>/reader.so\\)"
                      "DEVICENAME mirva:PINPAD"
                NOMATCH "DEVICENAME mirva:CARTE")
endif()
mirvactl_test(ReaderConf.NoConfiguration EXPECT_RC 3 ARGS reader-conf --dir @DIR@
              MATCH "reader-conf: no mirva.ini at <dir>/mirva.ini")
mirvactl_test(ReaderConf.Usage EXPECT_RC 2 ARGS reader-conf extra MATCH "unexpected argument 'extra'")
