# The call spy between mirvactl and the library: one line per call, data as
# lengths unless asked for, and the same export table as the library.
if(NOT TARGET mirvaspy)
  return()
endif()
set(spy_script "open a APP LECT1" "exclusive x a:lad" "send a 00 A4 04 00 02 3F 00"
               "write session a 31 32 33 34" "read session a" "open z APP NOPE -> UNKNOWN_LAD"
               "release x" "close a")
set(spy_env "MIRVA_SPY_LIBRARY=@Z@$<TARGET_FILE:mirva>" "MIRVA_SPY_LOG=@WDIR@@SEP@spy.log")
set(spy_lines
    "OuvrirSession\\(clientName=\"APP\", ladName=\"LECT1\", sessionNumber=>1, ladNumber=>1\\) -> 0x0000 MIRVA_OK, [0-9]+ us\n"
    "DebutExclusivite\\(list=\"1:3\", holderClientName=>\"\", holderLadName=>\"\", exclusivityNumber=>1\\) -> 0x0000 MIRVA_OK"
    "Echange\\(sessionNumber=1, exchangeParameter=0, sendLength=7, replyLength=258=>4\\) -> 0x0000 MIRVA_OK"
    "EcritContexte\\(contextType=1, sessionNumber=1, size=4\\) -> 0x0000 MIRVA_OK"
    "LitContexte\\(contextType=1, sessionNumber=1, size=1024=>4\\) -> 0x0000 MIRVA_OK"
    "OuvrirSession\\(clientName=\"APP\", ladName=\"NOPE\", sessionNumber=\\(unchanged\\), ladNumber=\\(unchanged\\)\\) -> 0x2000 MIRVA_E_UNKNOWN_LAD"
    "FinExclusivite\\(exclusivityNumber=1\\) -> 0x0000 MIRVA_OK"
    "FermerSession\\(sessionNumber=1, exclusivityNumber=>0\\) -> 0x0000 MIRVA_OK")
mirvactl_test(Spy.LogsEveryCall ARGS run --dir @DIR@ --lib $<TARGET_FILE:mirvaspy> script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5} LINES ${spy_script} ENV ${spy_env}
              LOG @DIR@/spy.log
              LOG_MATCH ${spy_lines}
                        # Every line starts with the UTC time and the thread id.
                        "^20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9][0-9][0-9]Z tid [1-9][0-9]* OuvrirSession\\("
              LOG_NOMATCH "3F 00" "31 32 33 34" "\n[^2\n]" "\n2[^\n]*Z tid [^\n]* tid ")
mirvactl_test(Spy.DataOnRequest ARGS run --dir @DIR@ --lib $<TARGET_FILE:mirvaspy> script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5} LINES ${spy_script}
              ENV ${spy_env} MIRVA_SPY_DATA=1 LOG @DIR@/spy.log
              LOG_MATCH "send=\\[00 A4 04 00 02 3F 00\\], replyLength=258=>4, reply=\\[61 62 90 00\\]"
                        "size=4, data=\\[31 32 33 34\\]" "size=1024=>4, data=\\[31 32 33 34\\]")
mirvactl_test(Spy.WithoutLibrary ARGS run --dir @DIR@ --lib $<TARGET_FILE:mirvaspy> script.txt
              INI ${fixtures}/testproto.ini LINES "version -> STEP"
              ENV "MIRVA_SPY_LIBRARY=@WDIR@@SEP@absent" "MIRVA_SPY_LOG=@WDIR@@SEP@spy.log"
              LOG @DIR@/spy.log
              LOG_MATCH "^20[^\n]*Z tid [0-9]+ spy: the library .*absent is not usable"
                        "LireVersion\\(version=\\?, entryCount=256\\) -> 0x0001 MIRVA_E_STEP")
# A log in a folder that does not exist: said once on stderr, whatever the
# number of calls, and every call still answers.
mirvactl_test(Spy.UnopenedLogSaidOnce ARGS run --dir @DIR@ --lib $<TARGET_FILE:mirvaspy> script.txt
              INI ${fixtures}/testproto.ini COPY ${proto5} LINES ${spy_script}
              ENV "MIRVA_SPY_LIBRARY=@Z@$<TARGET_FILE:mirva>"
                  "MIRVA_SPY_LOG=@WDIR@@SEP@absent@SEP@spy.log"
              MATCH "mirvaspy: cannot open the log [^\n]*absent"
              NOMATCH "cannot open the log.*cannot open the log")

if(MIRVA_WINDOWS)
  add_test(NAME Tools.Spy.ExportTable
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${MIRVA_OBJDUMP} -DLIBRARY=$<TARGET_FILE:mirvaspy>
                   -P ${PROJECT_SOURCE_DIR}/tests/exports/check_exports.cmake)
else()
  add_test(NAME Tools.Spy.ExportTable
           COMMAND ${CMAKE_COMMAND} -DNM=${MIRVA_NM} -DLIBRARY=$<TARGET_FILE:mirvaspy>
                   -P ${PROJECT_SOURCE_DIR}/tests/exports/check_exports.cmake)
endif()
