# A real VST3 host's scanner must index the bundle as our own host sees it: a
# wrong interface id or struct layout in our declarations shows here. The
# scanner writes its cache below HOME, so it gets a private one.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK} LD_LIBRARY_PATH=${LIBDIR} ${SCANNER} -f ${BUNDLE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scanner failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB_RECURSE caches ${WORK}/*.v3i)
list(LENGTH caches n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one cache file, found ${n}:\n${out}\n${err}")
endif()
file(READ ${caches} xml)
foreach(want
    "uid=\"91CD614A3EB5F58ED2ECE4E1980B7B48\""
    "name=\"Zorvane ZRV-100 Guitar Amp\""
    "vendor=\"quillfen\""
    "category=\"Fx|Distortion\""
    "version=\"${VERSION}\""
    "n_inputs=\"2\""
    "n_outputs=\"2\""
    "n_aux_inputs=\"0\""
    "n_midi_inputs=\"1\"")  # the event bus for MIDI in
  string(FIND "${xml}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the scanner's index lacks ${want}:\n${xml}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
