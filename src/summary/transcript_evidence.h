// "data/summary_transcript_evidence.json": the digest of the transcript a summary was made
// from, so that a later reader can tell whether the transcript changed since. Also the
// size-bounded file digest step that the speaker history verification builds on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sha256.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/summary_rendering.h"

namespace quorvil::summary {

std::filesystem::path summary_transcript_evidence_path(const storage::StorageRoot& root, std::string_view session_id);

// The file's form: a JSON array of the 32 byte values in decimal, no white space.
std::string transcript_evidence_text(const TranscriptEvidence& evidence);

// False without a non-blank summary text or without an evidence file; true when the file
// cannot be understood or holds another digest than that of `lines` (`lines_evidence` when
// the caller has taken it). Io when the file exists but cannot be read.
storage::StorageResult<bool> summary_transcript_evidence_changed(
    const storage::StorageRoot& root, std::string_view session_id, const std::optional<std::string>& summary_text,
    const std::vector<storage::TranscriptLine>& lines,
    const std::optional<TranscriptEvidence>& lines_evidence = std::nullopt);

// Feeds the file's size (8 bytes, little-endian) and then its bytes into `state`. False, and
// the state to be discarded, when the path is a symbolic link or not a regular file, cannot
// be read, or holds more than `limit` bytes (the reading stops as soon as it passes it).
bool hash_bounded_file(core::Sha256& state, const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quorvil::summary
