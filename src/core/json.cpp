#include "core/json.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quorvil::core {

std::string to_pretty_json(const Json& value) { return value.dump(2); }

std::string to_compact_json(const Json& value) { return value.dump(); }

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("cannot open {}", path.string()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(fmt::format("cannot read {}", path.string()));
  return std::move(buffer).str();
}

Result<Json> read_json_file(const std::filesystem::path& path) {
  auto text = QV_TRY(read_text_file(path));
  auto parsed = parse_json(text);
  if (!parsed) return fail(fmt::format("invalid JSON in {}: {}", path.string(), parsed.error().message));
  return parsed;
}

}  // namespace quorvil::core
