# Checks an install layout or the release archive (see CMakeLists.txt here).
#   cmake -DMODE=install|archive -DBUILD=<build dir> -DVERSION=<version>
#         -DRENDER=<zrv-render> -DCPACK=<cpack> -DARCH=x86_64|aarch64 -P check_release.cmake
cmake_minimum_required(VERSION 3.22)
get_filename_component(src "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(GLOB presets RELATIVE ${src}/presets ${src}/presets/*.zrvpreset)
list(LENGTH presets npresets)
if(npresets LESS 10)
  message(FATAL_ERROR "only ${npresets} presets in ${src}/presets")
endif()
set(work ${BUILD}/release-check-${MODE})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The plug-in files under one layout: the module, every preset beside it, the
# VST3 and LV2 bundles with the same module.
function(expect_plugin clapdir vst3dir lv2dir)
  foreach(f ${clapdir}/zrv.clap ${vst3dir}/zrv.vst3/Contents/${ARCH}-linux/zrv.so ${lv2dir}/zrv.lv2/zrv.so
            ${lv2dir}/zrv.lv2/manifest.ttl ${lv2dir}/zrv.lv2/plugins.ttl ${lv2dir}/zrv.lv2/presets.ttl)
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "missing ${f}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} -E compare_files ${clapdir}/zrv.clap ${BUILD}/src/shell/zrv.clap)
  run(${CMAKE_COMMAND} -E compare_files ${vst3dir}/zrv.vst3/Contents/${ARCH}-linux/zrv.so ${BUILD}/src/shell/zrv.clap)
  run(${CMAKE_COMMAND} -E compare_files ${lv2dir}/zrv.lv2/zrv.so ${BUILD}/src/shell/zrv.clap)
  foreach(p ${presets})
    run(${CMAKE_COMMAND} -E compare_files ${clapdir}/zrv-presets/${p} ${src}/presets/${p})
  endforeach()
endfunction()

# Our own host indexes the installed module's presets (a scratch home, so
# that no user preset folder of this machine counts).
function(expect_presets_found module home)
  get_filename_component(dir ${module} DIRECTORY)
  run(${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME HOME=${home} ${RENDER} --presets ${module})
  if(NOT out MATCHES "location: \"[^\n]*\" \\(factory\\) ${dir}/zrv-presets/[^\n]*\n" OR NOT out MATCHES "presets: ${npresets}\n")
    message(FATAL_ERROR "zrv-render does not find the ${npresets} presets beside ${module}:\n${out}")
  endif()
endfunction()

# The standalone program with its menu entry and icon.
function(expect_program bindir sharedir)
  foreach(f ${bindir}/zrv100 ${sharedir}/applications/zrv100.desktop
            ${sharedir}/icons/hicolor/256x256/apps/zrv100.png)
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "the install has no ${f}")
    endif()
  endforeach()
  run(${bindir}/zrv100 --help)
  if(NOT out MATCHES "usage: zrv100")
    message(FATAL_ERROR "the installed zrv100 --help says:\n${out}")
  endif()
endfunction()

if(MODE STREQUAL "install")
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${work}/sys)
  expect_plugin(${work}/sys/lib/clap ${work}/sys/lib/vst3 ${work}/sys/lib/lv2)
  foreach(f README.md LICENSE)
    if(NOT EXISTS ${work}/sys/share/doc/zrv100/${f})
      message(FATAL_ERROR "the system install has no share/doc/zrv100/${f}")
    endif()
  endforeach()
  expect_presets_found(${work}/sys/lib/clap/zrv.clap ${work})
  file(GLOB top RELATIVE ${work}/sys ${work}/sys/* ${work}/sys/.*)
  list(SORT top)
  if(NOT top STREQUAL "bin;lib;share")
    message(FATAL_ERROR "the system install wrote more than bin/, lib/ and share/: ${top}")
  endif()
  expect_program(${work}/sys/bin ${work}/sys/share)

  run(${CMAKE_COMMAND} --install ${BUILD} --component user --prefix ${work}/home)
  expect_plugin(${work}/home/.clap ${work}/home/.vst3 ${work}/home/.lv2)
  file(GLOB top RELATIVE ${work}/home ${work}/home/* ${work}/home/.*)
  list(SORT top)
  if(NOT top STREQUAL ".clap;.local;.lv2;.vst3")
    message(FATAL_ERROR "the user install wrote more than ~/.clap, ~/.local, ~/.vst3 and ~/.lv2: ${top}")
  endif()
  expect_program(${work}/home/.local/bin ${work}/home/.local/share)
  expect_presets_found(${work}/home/.clap/zrv.clap ${work}/home)

elseif(MODE STREQUAL "archive")
  run(${CPACK} -G TGZ --config ${BUILD}/CPackConfig.cmake -B ${work}/pack)
  set(name zrv100-${VERSION}-linux-${ARCH})
  set(archive ${work}/pack/${name}.tar.gz)
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "cpack made no ${archive}")
  endif()
  file(MAKE_DIRECTORY ${work}/x)
  run(${CMAKE_COMMAND} -E chdir ${work}/x ${CMAKE_COMMAND} -E tar xzf ${archive})
  set(root ${work}/x/${name})

  # Exactly the plug-in files, presets, the programs with zrv100's menu entry
  # and icon, README, licence, install and uninstall scripts.
  set(want README.md LICENSE install.sh uninstall.sh zrv100 zrv-render zrv100.desktop zrv100.png zrv.clap zrv.vst3/Contents/${ARCH}-linux/zrv.so zrv.lv2/zrv.so
           zrv.lv2/manifest.ttl zrv.lv2/plugins.ttl zrv.lv2/presets.ttl)
  foreach(p ${presets})
    list(APPEND want zrv-presets/${p})
  endforeach()
  file(GLOB_RECURSE got RELATIVE ${root} ${root}/*)
  list(SORT want)
  list(SORT got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "the archive holds\n  ${got}\ninstead of\n  ${want}")
  endif()
  expect_plugin(${root} ${root} ${root})

  # The scripts: one command line each, executable.
  foreach(script install.sh uninstall.sh)
    file(STRINGS ${root}/${script} lines)
    list(FILTER lines EXCLUDE REGEX "^#")
    list(LENGTH lines n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "${script} has ${n} command lines, not one")
    endif()
    run(test -x ${root}/${script})
  endforeach()

  # What a plain Debian 12 with libcairo2, libx11-6, libfontconfig1,
  # libsndfile1, libsamplerate0 and libkissfft-float131 has: these libraries
  # (the rest are its C and C++ runtimes, packages libc6, libgcc-s1 and
  # libstdc++6) and no newer symbol versions than its glibc 2.36 and GCC 12
  # runtime. libsndfile is LGPL-2.1 and must stay a shared library beside the
  # MIT module.
  set(allowed libcairo.so.2 libX11.so.6 libfontconfig.so.1 libsndfile.so.1 libsamplerate.so.0 libkissfft-float.so.131
              libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 libpthread.so.0
              libdl.so.2)
  run(readelf -d -W ${root}/zrv.clap)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]+)\\]" needed "${out}")
  if(NOT needed)
    message(FATAL_ERROR "readelf lists no dynamic dependencies of the module")
  endif()
  foreach(line ${needed})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" lib "${line}")
    list(FIND allowed ${lib} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the module needs ${lib}, which is not in the allowed set: ${allowed}")
    endif()
    message(STATUS "needs ${lib}")
  endforeach()
  run(readelf -V -W ${root}/zrv.clap)
  foreach(pair "GLIBC_;2.36" "GLIBCXX_;3.4.30" "CXXABI_;1.3.13")
    list(GET pair 0 prefix)
    list(GET pair 1 newest)
    string(REGEX MATCHALL "Name: ${prefix}[0-9.]+" versions "${out}")
    foreach(v ${versions})
      string(REPLACE "Name: ${prefix}" "" v "${v}")
      if(v VERSION_GREATER newest)
        message(FATAL_ERROR "the module needs ${prefix}${v}; Debian 12 has up to ${prefix}${newest}")
      endif()
    endforeach()
  endforeach()

  # The install script into a scratch home; our own host finds it there.
  file(MAKE_DIRECTORY ${work}/home)
  run(${CMAKE_COMMAND} -E env HOME=${work}/home sh ${root}/install.sh)
  expect_plugin(${work}/home/.clap ${work}/home/.vst3 ${work}/home/.lv2)
  expect_presets_found(${work}/home/.clap/zrv.clap ${work}/home)
  expect_program(${work}/home/.local/bin ${work}/home/.local/share)
  run(${CMAKE_COMMAND} -E env HOME=${work}/home ${work}/home/.local/bin/zrv-render --presets ${work}/home/.clap/zrv.clap)

  # The uninstall script takes every file away again (zrv-render --presets
  # above writes nothing into the home).
  run(${CMAKE_COMMAND} -E env HOME=${work}/home sh ${root}/uninstall.sh)
  file(GLOB_RECURSE left ${work}/home/* ${work}/home/.*)
  if(left)
    message(FATAL_ERROR "uninstall.sh left\n  ${left}")
  endif()
else()
  message(FATAL_ERROR "MODE must be install or archive")
endif()
file(REMOVE_RECURSE ${work})
