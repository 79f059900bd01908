# Writes a C++ source that holds the Windows time-zone names of the CLDR windowsZones
# mapping for territory 001 (the cldr-core package's supplemental/windowsZones.json) as a
# tab table: comment lines, a blank line, then "<Windows name>\t<IANA zone>" per line, in the
# file's order. Run as: cmake -DOUT=<file> -DIN=<windowsZones.json> -P
file(READ "${IN}" json)
string(JSON version GET "${json}" supplemental version _cldrVersion)
string(JSON count LENGTH "${json}" supplemental windowsZones mapTimezones)
set(table "# Windows time-zone names and their IANA zones, territory 001\\n# CLDR ${version} windowsZones\\n\\n")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON territory GET "${json}" supplemental windowsZones mapTimezones ${index} mapZone _territory)
  if(territory STREQUAL "001")
    string(JSON windows GET "${json}" supplemental windowsZones mapTimezones ${index} mapZone _other)
    string(JSON zone GET "${json}" supplemental windowsZones mapTimezones ${index} mapZone _type)
    if(windows MATCHES "[\"\\\\\t\n]" OR zone MATCHES "[\"\\\\\t\n]")
      message(FATAL_ERROR "unexpected character in the windowsZones entry ${windows}")
    endif()
    string(APPEND table "${windows}\\t${zone}\\n")
  endif()
endforeach()
file(WRITE "${OUT}" "// Generated from the cldr-core package by cmake/embed_windows_zones.cmake.\n#include <string_view>\n\nnamespace quorvil::calendars::generated {\n\nextern const std::string_view kWindowsZoneTable = \"${table}\";\n\n}  // namespace quorvil::calendars::generated\n")
