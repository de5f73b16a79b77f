# cmake -DINPUT=<file.bin> -DOUTPUT=<file.h> -DNAME=<array> -P embed_binary.cmake
# Turns a binary file into a header with the bytes as a constexpr array.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}: do not edit.\n#pragma once\n"
  "inline constexpr unsigned char ${NAME}[] = {${bytes}};\n")
