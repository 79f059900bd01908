// How the recorder's live transcription events become lines: reading an event, the similarity
// of two texts, and the arbitration between partial and final results and between the
// microphone and the computer's sound, under the record's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

struct ExtractedTranscript {
  std::string text;
  std::string device;  // "input" or "output"
  std::int64_t event_ms = 0;
  bool is_final = true;
};

struct ArbitratedLine {
  std::string session_id;
  std::string text;
  std::int64_t seq = 0;
  bool is_final = false;
};

// `now_ms` stands for a missing or unusable timestamp.
std::optional<ExtractedTranscript> extract_transcript(const core::Json& data, std::int64_t now_ms);

// (Dice, containment) over the distinct adjacent character pairs.
std::pair<double, double> text_similarity(const std::string& a, const std::string& b);

// Under the record's lock; `now_ms` is the wall clock.
std::optional<ArbitratedLine> arbitrate_transcript(AudioManager& state, const ExtractedTranscript& x, std::int64_t now_ms);

}  // namespace quorvil::recorder_sidecar
