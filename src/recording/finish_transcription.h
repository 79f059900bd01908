// What the whole-meeting transcription stage of a finish is given (the audio the finish kept
// and the live lines) and what it makes the meeting's transcript.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/live_encoder.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "storage/batch_attempt.h"
#include "storage/batch_attempt_record.h"
#include "storage/transcript_line.h"

namespace quorvil::recording {

// What the finish kept of the recording's audio.
struct FinishedAudio {
  std::vector<std::filesystem::path> wav_files;
  std::uint64_t pcm_bytes = 0;
  // The live encoder's Ogg/Opus file or its failure code; none when no encoder ran.
  std::optional<capture::EncoderResult> encoded;
  // The capture run that recorded the audio; none for audio recovered after a failure.
  std::optional<std::string> capture_run_id;
  // That run's identity, when it has an account scope: it names the run's archive clock.
  std::optional<storage::RecordedCapture> capture;
};

struct BatchTranscriptionRequest {
  host::AppHandle app;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string session_id;
  const FinishedAudio* audio = nullptr;
  const std::vector<storage::TranscriptLine>* live_lines = nullptr;
};

// What the whole-meeting transcription made the meeting's transcript.
struct MeetingTranscription {
  // Committed: the meeting's lines with the speakers' names, and the attempt they came from.
  std::vector<storage::TranscriptLine> lines;
  bool was_active = false;
  std::optional<storage::BatchAttemptRef> origin;
  // Not committed (a newer attempt or a speaker edit won): the finish ends with this text.
  std::optional<std::string> not_committed;
};

}  // namespace quorvil::recording
