// One update of the live transcript as the realtime client hands it to the consumer, and the
// timed words it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::live_transcription {

struct TimedWord {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<storage::AudioFrameRange> audio_frames;

  friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

struct LiveTranscriptUpdate {
  std::string text;
  std::vector<TimedWord> words;
  bool is_final = false;

  friend bool operator==(const LiveTranscriptUpdate&, const LiveTranscriptUpdate&) = default;
};

}  // namespace quorvil::live_transcription
