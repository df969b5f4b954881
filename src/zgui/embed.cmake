# Writes a C++ source holding the bytes of IN as zgui::<NAME> and <NAME>_SIZE.
# Usage: cmake -DIN=file -DOUT=file.cpp -DNAME=SYMBOL -P embed.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the initialiser into lines of 32 bytes so compilers and diffs stay happy.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace zgui {\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}_SIZE;\n"
  "alignas(16) const unsigned char ${NAME}[] = {\n${bytes}\n};\n"
  "const std::size_t ${NAME}_SIZE = ${size};\n"
  "}  // namespace zgui\n")
file(RENAME "${OUT}.tmp" "${OUT}")
