// A meeting's speaker names (storage/speaker_assignments.h) as the file "data/speaker_names.json"
// holds them: its text both ways and its load.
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
