# Writes a C++ source that holds the whole-monitor fixture's source text as one byte array.
# Run as: cmake -DOUT=<file> -DIN=<whole_monitor_fixture.cpp> -P
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from whole_monitor_fixture/whole_monitor_fixture.cpp by cmake/embed_fixture_source.cmake.\n#include <string_view>\n\nnamespace quorvil::selfcheck {\n\nstatic const unsigned char kBytes[] = {${bytes}0x00};\nextern const std::string_view kWholeMonitorFixtureSource;\nconst std::string_view kWholeMonitorFixtureSource = std::string_view(reinterpret_cast<const char*>(kBytes), ${size});\n\n}  // namespace quorvil::selfcheck\n")
