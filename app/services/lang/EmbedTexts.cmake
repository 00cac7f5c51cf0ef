# Writes a C++ source that holds the given text files as byte arrays, so that
# the program carries its language texts inside itself and never looks for
# them on disk.
#
#   cmake -DOUT=<file.cpp> -DTYPE=<resource type> -DFILES=<a.txt|b.txt|...>
#         [-DTYPE2=<resource type> -DFILES2=<a.png|...>] -P EmbedTexts.cmake
#
# Each file becomes the built-in resource of its list's type named after the
# file's name without its extension. The bytes are copied unchanged
# (byte-order mark and CR LF line ends included).

if(NOT OUT OR NOT TYPE)
  message(FATAL_ERROR "EmbedTexts.cmake needs OUT and TYPE")
endif()
string(REPLACE "|" ";" files "${FILES}")
set(types "")
foreach(f ${files})
  list(APPEND types "${TYPE}")
endforeach()
if(TYPE2 AND FILES2)
  string(REPLACE "|" ";" files2 "${FILES2}")
  foreach(f ${files2})
    list(APPEND files "${f}")
    list(APPEND types "${TYPE2}")
  endforeach()
endif()

set(body "// Generated at build time by app/services/lang/EmbedTexts.cmake; do not edit.\n")
string(APPEND body "#include <cstddef>\n\n#include \"app/services/Unit_BuiltInResources.h\"\n\nnamespace {\n\n")
set(table "")
# CMake's expressions have no counted repetition: spell out 32 bytes.
string(REPEAT "0x..," 32 line_pattern)
set(line_pattern "(${line_pattern})")
set(n 0)
foreach(f ${files})
  list(GET types ${n} type)
  get_filename_component(name "${f}" NAME_WE)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # 32 bytes a line keeps the generated file readable in a diff viewer.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "${line_pattern}" "\\1\n    " bytes "${bytes}")
  # An empty file still needs one element for a valid array.
  if(size EQUAL 0)
    set(bytes "0x00,")
  endif()
  string(APPEND body "// ${name}: ${size} bytes\nconst unsigned char Data${n}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND table "    {\"${type}\", \"${name}\", Data${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "} // namespace\n\n")
if(n EQUAL 0)
  string(APPEND body "const TBuiltInResource BuiltInResources[1] = {{\"\", \"\", nullptr, 0}};\n")
else()
  string(APPEND body "const TBuiltInResource BuiltInResources[] = {\n${table}};\n")
endif()
string(APPEND body "const std::size_t BuiltInResourceCount = ${n};\n")

file(WRITE "${OUT}" "${body}")
