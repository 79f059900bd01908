// The payload of "transcript:line", the event that shows live speech in every window, and
// the final line a delivered update becomes in the run's live lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_identity.h"
#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "live_transcription/live_update.h"
#include "storage/transcript_line.h"

namespace quorvil::live_transcription {

inline constexpr const char* kTranscriptLineEvent = "transcript:line";

struct TranscriptLinePayload {
  std::string session_id;
  std::uint64_t seq = 0;
  std::string text;
  bool is_final = false;
  std::uint64_t ts = 0;
  std::vector<TimedWord> speech_words;
  std::optional<storage::AudioFrameRange> source_audio_frames;
  std::optional<std::string> source_capture_run_id;
};

core::Json timed_word_to_json(const TimedWord& word);
core::Json transcript_line_payload_to_json(const TranscriptLinePayload& payload);

// Whether a page that shows the line of the "transcript:line" payload `before` only replaces it
// with that of `next`: the same meeting's line of the same seq, or its next line after a
// partial one.
bool transcript_line_replaces(const core::Json& before, const core::Json& next);

// Sends "transcript:line" and returns the emitter's result.
core::Status emit_transcript_line(const host::AppHandle& app, const TranscriptLinePayload& payload);
// As emit_transcript_line; a failure is logged and otherwise ignored.
void deliver_transcript_line(const host::AppHandle& app, const TranscriptLinePayload& payload);

storage::TranscriptLine build_live_transcript_line(const capture::CaptureIdentity& identity, std::uint64_t seq,
                                                    std::uint64_t ts, const LiveTranscriptUpdate& update);

}  // namespace quorvil::live_transcription
