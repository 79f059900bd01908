// A meeting's speaker names, "data/speaker_names.json": one assignment per decided speaker
// identity (named by the user, named by the attribution engine, or declared unknown) and the
// revision that every change of the file raises by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "sessions/storage_error.h"
#include "sessions/storage_root.h"
#include "sessions/transcript_line.h"

namespace quorvil::speakers {

enum class DecisionKind { Unknown, Manual, Automatic };

struct SpeakerAssignment {
  sessions::SpeakerIdentity identity;
  DecisionKind kind = DecisionKind::Unknown;
  std::string name;  // Manual and Automatic
  // Automatic: the evidence binding and the engine's assignment, kept as stored.
  core::Json provenance;
  // In memory only: an automatic name may be shown only once its evidence was verified.
  bool verified = false;
};

struct SpeakerNames {
  std::uint32_t schema_version = 1;
  std::uint64_t revision = 0;
  std::vector<SpeakerAssignment> assignments;
};

inline constexpr std::size_t kSpeakerNamesMaxBytes = 8388608;
inline constexpr std::size_t kSpeakerNamesMaxAssignments = 4096;

// The record of a file's text under the strict reading rules (unknown and repeated keys are
// refused; a record may also be the array of its values). The limits are checked by the loader.
core::Result<SpeakerNames> parse_speaker_names(std::string_view text);

// The compact JSON text of the record, as the reader above reads it back.
std::string serialize_speaker_names(const SpeakerNames& names);

// The empty record when the file does not exist; never writes.
sessions::StorageResult<SpeakerNames> load_speaker_names(const sessions::StorageRoot& root, std::string_view session_id);

// The name shown for `identity`: a manual name always, an automatic name only when verified;
// the first assignment of the identity decides.
std::optional<std::string> assigned_speaker_name(const std::vector<SpeakerAssignment>& assignments,
                                                 const sessions::SpeakerIdentity& identity);

}  // namespace quorvil::speakers
