// The imported file transcribed as a whole: the speech settings and authentication, one upload
// of the meeting's copy of the file (two tries at most), the failure record, and the answer
// stored as the meeting's transcript with its word list and detected language.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/runtime.h"
#include "diagnostics/processing_timing.h"
#include "host/app_handle.h"
#include "recording_import/import_failure.h"
#include "sessions/session_manager.h"
#include "storage/transcript_line.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kImportFlow = "import";

struct ImportTranscriptionRequest {
  host::AppHandle app;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string session_id;
  std::filesystem::path media;  // the meeting's copy
  std::string display_name;
  std::string mime_type;
  std::vector<std::string> context_keyterms;
  // The screenshot test: the transcript is looked up in and kept in the account's cache.
  bool use_transcript_cache = false;
};

struct ImportTranscript {
  std::vector<storage::TranscriptLine> lines;  // as committed, with the speakers' names
  bool was_active = false;
  std::string language;                  // as the service detected it
  core::Json words;                      // the service's timed items
  bool cache_hit = false;
  std::optional<std::string> cache_key;  // only with the transcript cache
};

// Enters the stages "media_read_and_asr_configuration", "batch_transcription_or_cache" and
// "transcript_persistence". The failure is the import's fatal one; with the transcript cache a
// transcription that cannot be cached is one too ("Could not cache test transcript: {}").
core::Task<std::expected<ImportTranscript, ImportFailure>> transcribe_imported_media(
    ImportTranscriptionRequest request, diagnostics::ProcessingTimer& timer);

}  // namespace quorvil::recording_import
