# Feeds the module to a real host's headless plug-in scanner and checks what it
# reports: name, 2:2 audio, one MIDI input (program change), 36 parameters, and
# the editor flag.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/scan_in.txt "CLAP:${MODULE}\n")
execute_process(COMMAND ${SCAN} INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/scan_in.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 50)
message(STATUS "scanner: ${out}")
if(NOT out MATCHES "CLAP\\|Zorvane ZRV-100 Guitar Amp\\|2:2\\|1:0\\|36:0\\|([A-Z,]*)\\|")
  message(FATAL_ERROR "the scanner did not list the plug-in as expected (rc ${rc}): ${out} ${err}")
endif()
set(flags "${CMAKE_MATCH_1}")
if(WANT_GUI AND NOT flags MATCHES "GUI")
  message(FATAL_ERROR "the scanner sees no editor: flags ${flags}")
endif()
