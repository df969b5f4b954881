# No tool includes a face of the plug-in (src/shell, src/vst3, src/lv2): what a tool
# needs of the amplifier lives below the faces, in src/zrv.
file(GLOB_RECURSE sources ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h)
set(bad "")
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](shell|vst3|lv2)/")
  if(lines)
    list(APPEND bad "${f}: ${lines}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "tools include a face of the plug-in:\n${text}")
endif()
