// One stored transcript line, the one record every producer and consumer of transcripts uses,
// with the frames of the audio it was heard in and the speaker as its transcription knows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace quorvil::storage {

// Frames of a capture run's audio archive: [first, end).
struct AudioFrameRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;

  friend bool operator==(const AudioFrameRange&, const AudioFrameRange&) = default;
  static constexpr auto fields() {
    return core::record<AudioFrameRange>("AudioFrameRange", core::field("first", &AudioFrameRange::first),
                                         core::field("end", &AudioFrameRange::end));
  }
};

// The speaker as one transcription attempt knows it.
struct SpeakerIdentity {
  std::string attempt_id;
  std::string provider_speaker_id;

  friend bool operator==(const SpeakerIdentity&, const SpeakerIdentity&) = default;
  static constexpr auto fields() {
    return core::record<SpeakerIdentity>("SpeakerIdentity", core::field("attemptId", &SpeakerIdentity::attempt_id),
                                         core::field("providerSpeakerId", &SpeakerIdentity::provider_speaker_id));
  }
};

// Fields in the order of their JSON keys.
struct TranscriptLine {
  std::optional<std::string> source_capture_run_id;
  std::optional<AudioFrameRange> source_audio_frames;
  std::optional<SpeakerIdentity> speaker_identity;
  std::string id;
  std::uint64_t timestamp = 0;
  std::optional<std::uint64_t> end_timestamp;
  std::optional<std::string> speaker;
  std::string text;
  // A value that is not finite is written as null and reads back as none.
  std::optional<float> confidence;
  std::optional<bool> is_final;

  friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
  static constexpr auto fields() {
    return core::record<TranscriptLine>(
        "TranscriptLine", core::field("sourceCaptureRunId", &TranscriptLine::source_capture_run_id).omit_when_none(),
        core::field("sourceAudioFrames", &TranscriptLine::source_audio_frames).omit_when_none(),
        core::field("speakerIdentity", &TranscriptLine::speaker_identity).omit_when_none(),
        core::field("id", &TranscriptLine::id), core::field("timestamp", &TranscriptLine::timestamp),
        core::field("endTimestamp", &TranscriptLine::end_timestamp).omit_when_none(),
        core::field("speaker", &TranscriptLine::speaker).omit_when_none(), core::field("text", &TranscriptLine::text),
        core::field("confidence", &TranscriptLine::confidence).omit_when_none(),
        core::field("isFinal", &TranscriptLine::is_final).omit_when_none());
  }
};

}  // namespace quorvil::storage
