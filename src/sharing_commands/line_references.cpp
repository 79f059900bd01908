/*
 * Renames lines by position, carries references over to the new names and reads a speaker out of a
 * line's old id. The map is built once per transcript and then only looked up.
 */
#include "sharing_commands/line_references.h"

#include <fmt/format.h>

#include "sharing/package_validation.h"

namespace quorvil::sharing_commands {
namespace {

bool is_hex_part(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::string numbered_id(char letter, std::size_t position) { return fmt::format("{}{:03}", letter, position); }

// For a repeated id emplace keeps the first entry, but the position still counts: "a", "a", "b"
// give U001 for "a" and U003 for "b".
LineMap build_line_map(const std::vector<sharing::SharedLine>& lines) {
  LineMap map;
  map.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) map.emplace(lines[i].id, numbered_id('U', i + 1));
  return map;
}

// The whole text is tried as a line id before it is parsed as a passage. With "x" mapped to U002,
// its passage from 3 to 9 becomes "U002#passage:3:9".
std::optional<std::string> remap_line_reference(std::string_view reference, const LineMap& map) {
  if (auto found = map.find(std::string(reference)); found != map.end()) return found->second;
  auto passage = sharing::parse_passage_reference(reference);
  if (!passage) return std::nullopt;
  auto line = map.find(std::string(passage->line_id));
  if (line == map.end()) return std::nullopt;
  return fmt::format("{}#passage:{}:{}", line->second, passage->start, passage->end);
}

// The second part is checked for its form but not used, so lines sharing the first part have one
// speaker within a source. The source key keeps equal voices of different sources apart.
std::optional<storage::SpeakerIdentity> shared_speaker_identity(std::string_view line_id, std::string_view source_key) {
  constexpr std::string_view kPrefix = "spk1~";
  if (!line_id.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = line_id.substr(kPrefix.size());
  auto tilde = rest.find('~');
  if (tilde == std::string_view::npos) return std::nullopt;
  std::string_view first = rest.substr(0, tilde);
  std::string_view second = rest.substr(tilde + 1);
  if (!is_hex_part(first) || !is_hex_part(second)) return std::nullopt;
  return storage::SpeakerIdentity{fmt::format("shared:{}", source_key), fmt::format("voice:{}", first)};
}

}  // namespace quorvil::sharing_commands
