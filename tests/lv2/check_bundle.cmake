# The bundle as Debian's LV2 tools see it: lv2_validate finds no error in its
# Turtle; lv2ls lists the mono, the stereo and the stereo MIDI plug-in; lv2info
# shows each with
# the latency port, every audio port, one control port per parameter and
# every factory preset, counted against what zrv-render finds in the module.
# Arguments: BUNDLE (the zrv.lv2 folder), RENDER (zrv-render), CLAP (the module).
file(GLOB ttl ${BUNDLE}/*.ttl)
execute_process(COMMAND lv2_validate ${ttl} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors" OR "${out}${err}" MATCHES "warning")
  message(FATAL_ERROR "lv2_validate (exit ${rc}):\n${out}${err}")
endif()

get_filename_component(dir ${BUNDLE} DIRECTORY)
set(ENV{LV2_PATH} "${dir}:/usr/lib/lv2")
execute_process(COMMAND lv2ls OUTPUT_VARIABLE uris RESULT_VARIABLE rc)
execute_process(COMMAND ${RENDER} --list ${CLAP} OUTPUT_VARIABLE listing RESULT_VARIABLE rc2)
execute_process(COMMAND ${RENDER} --presets ${CLAP} OUTPUT_VARIABLE presets RESULT_VARIABLE rc3)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
  message(FATAL_ERROR "lv2ls or zrv-render failed")
endif()
string(REGEX MATCH "\\* ([^ ]+) \"" m "${listing}")
set(id ${CMAKE_MATCH_1})
string(REGEX MATCH "parameters: ([0-9]+)" m "${listing}")
set(nparams ${CMAKE_MATCH_1})
string(REGEX MATCHALL "\n\\* \"[^\"]+\"" names "${presets}")
list(LENGTH names npresets)
if(NOT id OR NOT nparams OR npresets EQUAL 0)
  message(FATAL_ERROR "cannot read zrv-render's listing:\n${listing}\n${presets}")
endif()

file(READ ${BUNDLE}/plugins.ttl ttl)
# The Turtle's blocks, one a list item (its own semicolons set aside).
string(REPLACE ";" "<sc>" blocks "${ttl}")
string(REPLACE "\n\n" ";" blocks "${blocks}")
foreach(variant mono:1:midi_in stereo:2:control stereo-midi:2:midi_in)
  string(REPLACE ":" ";" v ${variant})
  list(GET v 0 kind)
  list(GET v 1 ch)
  list(GET v 2 atom_in)
  set(uri urn:clap:${id}:${kind})
  if(NOT uris MATCHES "${uri}\n")
    message(FATAL_ERROR "lv2ls does not list ${uri}:\n${uris}")
  endif()
  execute_process(COMMAND lv2info ${uri} OUTPUT_VARIABLE info RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info ${uri} failed:\n${err}")
  endif()
  if(NOT info MATCHES "Has latency: +yes, reported by port 0" OR NOT info MATCHES "Class: +Distortion"
     OR NOT info MATCHES "Author: +[^\n]+" OR NOT info MATCHES "state#interface")
    message(FATAL_ERROR "lv2info ${uri}: latency, class, author or state missing:\n${info}")
  endif()
  string(REGEX MATCHALL "#AudioPort" audio "${info}")
  string(REGEX MATCHALL "#ControlPort[^\n]*\n[^\n]*#InputPort|#InputPort[^\n]*\n[^\n]*#ControlPort" controls "${info}")
  list(LENGTH audio naudio)
  list(LENGTH controls ncontrols)
  math(EXPR want_audio "2 * ${ch}")
  math(EXPR want_controls "${nparams} + 1")  # and the free-wheeling port
  if(NOT naudio EQUAL want_audio OR NOT ncontrols EQUAL want_controls)
    message(FATAL_ERROR "${uri}: ${naudio} audio and ${ncontrols} control input ports, "
                        "want ${want_audio} and ${want_controls}:\n${info}")
  endif()
  # Sessions and presets store control values by port symbol: these are the
  # symbols every saved session of this plug-in names, in port order, and no
  # rename of a parameter may change them.
  string(REGEX MATCHALL "Symbol: +[a-z0-9_]+" symbols "${info}")
  string(REGEX REPLACE "Symbol: +" "" symbols "${symbols}")
  # New ports come last: the MIDI input takes the patch messages too, the
  # stereo plug-in has a control input of its own for them.
  if(ch EQUAL 1)
    set(audio_symbols in out)
  else()
    set(audio_symbols in_l in_r out_l out_r)
  endif()
  set(midi_symbols ${atom_in} notify)
  set(want_symbols latency freewheel ${audio_symbols} preamp_normal preamp_overdrive bass middle treble
      master_normal master_overdrive presence channel normal_channel_clean_crunch normal_channel_bright
      instrument_level oversampling output_level input_reference oversampling_when_rendering_offline speaker
      signal_tap cathode_caps_v1b_v2a_v3b bypass gate gate_threshold gate_release cabinet_ir ir_level ${midi_symbols}
      power_rate preamp_tubes v1_tube power_tubes bias rectifier sag mains negative_feedback output_tap speaker_load)
  if(NOT symbols STREQUAL want_symbols)
    message(FATAL_ERROR "${uri}: the port symbols changed:\n  ${symbols}\nsaved sessions name:\n  ${want_symbols}")
  endif()
  # Ardour feeds a mono track to both inputs of the stereo plug-in only
  # while no input of it supports MIDI; the other two take MIDI.
  set(midi_ports 0)
  foreach(b IN LISTS blocks)
    if(b MATCHES "^<urn:clap:${id}:${kind}>\n  a lv2:Plugin")
      string(REGEX MATCHALL "atom:supports [^\n]*midi:MidiEvent" midi_ports "${b}")
      list(LENGTH midi_ports midi_ports)
    endif()
  endforeach()
  set(want_midi 0)
  if(atom_in STREQUAL "midi_in")
    set(want_midi 1)
  endif()
  if(NOT midi_ports EQUAL want_midi)
    message(FATAL_ERROR "${uri}: ${midi_ports} MIDI inputs, want the MIDI input on ${atom_in} only")
  endif()
  foreach(n IN LISTS names)
    string(REGEX REPLACE "^\n\\* \"(.*)\"$" "\\1" n "${n}")
    string(FIND "${info}" "\n	         ${n}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${uri}: lv2info shows no preset \"${n}\":\n${info}")
    endif()
  endforeach()
endforeach()

# The UI both plug-ins name: an X11 UI in the module, with the features a
# host must offer for it.
execute_process(COMMAND lv2info urn:clap:${id}:mono OUTPUT_VARIABLE info)
if(NOT info MATCHES "UIs:\n[ \t]+urn:clap:${id}:ui\n[ \t]+Class: +http://lv2plug.in/ns/extensions/ui#X11UI\n[ \t]+Binary: +[^\n]*/zrv.so")
  message(FATAL_ERROR "lv2info shows no X11 UI in the module:\n${info}")
endif()
# The cabinet file as a path parameter hosts and pedalboards set.
string(REGEX MATCHALL "patch:writable <urn:clap:${id}:irFile>" writable "${ttl}")
list(LENGTH writable nwritable)
if(NOT nwritable EQUAL 3 OR NOT ttl MATCHES "<urn:clap:${id}:irFile>\n  a lv2:Parameter ;[^.]*rdfs:range atom:Path ;\n  mod:fileTypes \"wav,aiff,aif,flac\"")
  message(FATAL_ERROR "the cabinet file is no writable path parameter of every plug-in:\n${ttl}")
endif()
string(REGEX MATCH "<urn:clap:${id}:ui>[^.]*requiredFeature[^;]*;" required "${ttl}")
foreach(f ui:parent ui:idleInterface "<http://lv2plug.in/ns/ext/instance-access>")
  string(FIND "${required}" "${f}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the UI does not require ${f}:\n${required}")
  endif()
endforeach()
