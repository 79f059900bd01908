// The account's cache of imported files' transcripts for the screenshot test: one compact JSON
// entry per key in ".video-transcript-cache" of the sessions root. The first valid entry of a
// key stays; a kill while one is written leaves the whole entry or none at the key's path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kTranscriptCacheFolder = ".video-transcript-cache";
inline constexpr int kTranscriptCacheVersion = 1;

struct TranscriptCacheEntry {
  std::vector<storage::TranscriptLine> lines;  // as the service answered, blank lines kept
  std::string language;
  core::Json raw_response;  // its "words" feed the word list and the replay
};

std::filesystem::path transcript_cache_path(const storage::StorageRoot& root, std::string_view key);

// None when the file is missing, unreadable, not JSON, lacks a member or has another version.
std::optional<TranscriptCacheEntry> read_transcript_cache_entry(const std::filesystem::path& path);

// {"version":1,"lines","language","raw_response"}; an existing valid entry is kept, an invalid
// file at the path is replaced. Fails with the system's text.
core::Status write_transcript_cache_entry(const std::filesystem::path& path, const TranscriptCacheEntry& entry);

}  // namespace quorvil::recording_import
