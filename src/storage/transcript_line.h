// One stored transcript line, the one record every producer and consumer of transcripts uses,
// and its two text forms: pretty for the meeting's files, compact for events and replies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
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

core::Json audio_frame_range_to_json(const AudioFrameRange& range);
core::Result<AudioFrameRange> audio_frame_range_from_json(const core::Json& value);

// Absent optional fields are left out.
core::Json transcript_line_to_json(const TranscriptLine& line);
// Unknown keys are skipped; a missing id, timestamp or text fails.
core::Result<TranscriptLine> transcript_line_from_json(const core::Json& value);

// The compact form of a list (events and command results).
core::Result<std::string> serialize_transcript_line(const std::vector<TranscriptLine>& lines);
// The file form: two-space indentation, "[]" for no lines, no line break at the end.
core::Result<std::string> serialize_transcript_lines_pretty(const std::vector<TranscriptLine>& lines);
// The same of lines given one at a time, for lines not held as one list: `next` gives each in
// turn (valid until its next call), then null; `expected` is about how many it gives.
using NextLine = std::function<const TranscriptLine*()>;
core::Result<std::string> serialize_transcript_lines_pretty(std::size_t expected, const NextLine& next);
core::Json transcript_lines_to_json(const std::vector<TranscriptLine>& lines);

// A whole file: one JSON array of lines; any bad line (or a key given twice) fails the list.
// Read in one pass without a JSON tree where it can be (transcript_scanner.h).
core::Result<std::vector<TranscriptLine>> parse_transcript_lines(std::string_view text);
// The same through the JSON tree: the answer the one-pass reader must give, and its fallback.
core::Result<std::vector<TranscriptLine>> parse_transcript_lines_via_json(std::string_view text);
core::Result<std::vector<TranscriptLine>> transcript_lines_from_json(const core::Json& value);

}  // namespace quorvil::storage
