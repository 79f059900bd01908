# Writes a C++ source that holds the multilingual stop-word collection (the stopwords-iso
# package's JSON, one array of words per ISO 639-1 code) as one byte array. Run as:
# cmake -DOUT=<file> -DIN=<stopwords-iso.json> -P
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from the stopwords-iso package by cmake/embed_stop_words.cmake.\n#include <string_view>\n\nnamespace quorvil::memory::generated {\n\nstatic const unsigned char kBytes[] = {${bytes}0x00};\nextern const std::string_view kStopWordsJson = std::string_view(reinterpret_cast<const char*>(kBytes), ${size});\n\n}  // namespace quorvil::memory::generated\n")
