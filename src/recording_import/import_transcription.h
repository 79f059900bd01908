// The imported file transcribed as a whole: the speech settings and authentication, one upload
// of the meeting's copy of the file (two tries at most), the failure record, and the answer
// stored as the meeting's transcript with its word list and detected language.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
};

struct ImportTranscript {
  std::vector<storage::TranscriptLine> lines;  // as committed, with the speakers' names
  bool was_active = false;
};

// Enters the stages "media_read_and_asr_configuration", "batch_transcription_or_cache" and
// "transcript_persistence". The failure is the import's fatal one.
core::Task<std::expected<ImportTranscript, ImportFailure>> transcribe_imported_media(
    ImportTranscriptionRequest request, diagnostics::ProcessingTimer& timer);

}  // namespace quorvil::recording_import
