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
#include "core/record.h"
#include "storage/speaker_assignment_writing.h"
#include "storage/speaker_assignments.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {


struct SpeakerNames {
  std::uint32_t schema_version = 1;
  std::uint64_t revision = 0;
  std::vector<SpeakerAssignment> assignments;

  friend bool operator==(const SpeakerNames&, const SpeakerNames&) = default;
};

inline constexpr std::size_t kSpeakerNamesMaxBytes = 8388608;
inline constexpr std::size_t kSpeakerNamesMaxAssignments = 4096;

// The record of a file's text under the strict reading rules of the assignments
// (storage/speaker_assignment_reading.h); a refusal names the fault, the key or value and
// its line and column. The limits are checked by the loader. An automatic decision is read
// unverified.
core::Result<SpeakerNames> parse_speaker_names(std::string_view text);

// The record's JSON text in either layout, as the reader above reads it back.
std::string serialize_speaker_names(const SpeakerNames& names, JsonLayout layout);
std::string serialize_speaker_names(const SpeakerNames& names);  // compact
std::string serialize_speaker_names_pretty(const SpeakerNames& names);

// The empty record when the file does not exist; never writes.
StorageResult<SpeakerNames> load_speaker_names(const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::storage
