# The LV2 face of an installed tree (cmake --install into a scratch prefix):
# Program Change selects every factory preset, which the bundle finds in
# <prefix>/share/zrv100/presets, and the VST3 bundle lists them as its
# programs; lib/clap/zrv-presets leads to them for the CLAP face. A scratch home, so that no preset of this machine's user counts.
set(work ${WORK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${work}/sys)
file(GLOB presets ${work}/sys/share/zrv100/presets/*.zrvpreset)
list(LENGTH presets n)
if(n LESS 10)
  message(FATAL_ERROR "only ${n} presets in ${work}/sys/share/zrv100/presets")
endif()
if(NOT IS_SYMLINK ${work}/sys/lib/clap/zrv-presets OR NOT EXISTS ${work}/sys/lib/clap/zrv-presets/01-clean.zrvpreset)
  message(FATAL_ERROR "lib/clap/zrv-presets does not lead to the presets")
endif()
run(${CMAKE_COMMAND} -E env HOME=${work}/home XDG_DATA_HOME=${work}/home/data ${PROBE} ${work}/sys/lib/lv2/zrv.lv2 ${n})
message(STATUS "${out}")
# The VST3 bundle's module, deeper in its bundle, lists the same presets as
# its programs (the test adds two of the player's own).
math(EXPR programs "${n} + 2")
run(${CMAKE_COMMAND} -E env HOME=${work}/home ZRV_EXPECT_PROGRAMS=${programs}
    ZRV_VST3_SO=${work}/sys/lib/vst3/zrv.vst3/Contents/${VST3_ARCH}/zrv.so
    ${VST3_TEST} --gtest_filter=Process.ProgramParameterSelectsAPresetBesideTheEventBus)
message(STATUS "VST3: ${programs} programs")

# The user layout: the LV2 bundle in ~/.lv2 finds the presets in ~/.clap/zrv-presets.
run(${CMAKE_COMMAND} --install ${BUILD} --component user --prefix ${work}/user)
run(${CMAKE_COMMAND} -E env HOME=${work}/user XDG_DATA_HOME=${work}/home/data ${PROBE} ${work}/user/.lv2/zrv.lv2 ${n})
message(STATUS "user layout: ${out}")
file(REMOVE_RECURSE ${work})
