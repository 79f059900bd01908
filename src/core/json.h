// JSON helpers: ordered objects (fields keep their declared order), the on-disk pretty form
// and reading files into values without exceptions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_value.h"

namespace quorvil::core {

// Two-space indented text, as every JSON file of the program is written.
std::string to_pretty_json(const Json& value);
// One line, no spaces.
std::string to_compact_json(const Json& value);
// One line, no spaces, text that is not UTF-8 replaced: for a page or a log, never a file.
std::string to_lenient_json(const Json& value);

// The library's parse, nested no deeper than core/json_depth.h allows.
Result<Json> parse_json(std::string_view text);
// Reads and parses a whole file as parse_json does; a missing file, an unreadable file and bad
// JSON each give an error value naming the path.
Result<Json> read_json_file(const std::filesystem::path& path);

Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace quorvil::core
