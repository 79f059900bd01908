// How an imported meeting renames the lines of a shared package: every package line gets
// the id U001, U002, ... by its position, and the to-dos' and citations' references to lines
// (plain ids or passage references) follow through one map.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sharing/shared_package.h"
#include "storage/transcript_line.h"

namespace quorvil::sharing_commands {

using LineMap = std::unordered_map<std::string, std::string>;

// "U" and the position counted from 1, at least three digits ("U001", "U1000"); the same for
// to-dos with "T".
std::string numbered_id(char letter, std::size_t position);

LineMap build_line_map(const std::vector<sharing::SharedLine>& lines);

// The new id of a line id, or "{new id}#passage:{start}:{end}" of a passage reference whose
// line is in the map (a leading plus sign dropped); nothing for anything else.
std::optional<std::string> remap_line_reference(std::string_view reference, const LineMap& map);

// The speaker a line id of the form "spk1~{32 hex}~{32 hex}" names: the attempt of the
// imported source and "voice:" with the first part. Any other id names none.
std::optional<storage::SpeakerIdentity> shared_speaker_identity(std::string_view line_id, std::string_view source_key);

}  // namespace quorvil::sharing_commands
