// The check of a span's source facts shared by the compact chunk decoder and the journal
// reader.
#include <cmath>

#include "speaker_evidence/compact_chunk.h"

namespace quorvil::speaker_evidence {
namespace {

// Checks that the figures could come from real samples between -1 and 1. The sum of squares holds
// at least the peak's square and at most that square times the nonzero count, and all three are
// zero together. With 4 samples, 2 of them nonzero and a peak of 0.5, it must lie between 0.25 and
// 0.5; the 1e-9 allows for rounding.
bool consistent_signal(const FactsSignal& signal, std::optional<std::uint32_t> expected) {
  const double n = signal.samples;
  const double q = signal.sum_squares;
  const double p = signal.peak_abs;
  if (expected && signal.samples != *expected) return false;
  if (signal.nonzero_samples > signal.samples) return false;
  if (!std::isfinite(q) || q < 0 || q > n || !std::isfinite(p) || p < 0 || p > 1) return false;
  if (q < p * p) return false;
  if ((q == 0) != (signal.nonzero_samples == 0) || (signal.nonzero_samples == 0) != (p == 0)) return false;
  return q <= p * p * signal.nonzero_samples + 1e-9;
}

// The number of samples an input claims for its window, wherever its kind keeps it; zero for the
// other kinds.
std::uint32_t input_samples(const FactsInput& input) {
  switch (input.kind) {
    case FactsInput::Kind::Measured: return input.raw.samples;
    case FactsInput::Kind::Power:
    case FactsInput::Kind::Unavailable: return input.samples;
    default: return 0;
  }
}

// What one input did in the windows before; microphone and loopback each need their own.
struct InputTrack {
  std::optional<bool> disabled;
  bool partial_seen = false;
};

bool valid_input(const FactsInput& input, std::uint32_t frames, std::uint8_t version, InputTrack& track) {
  const bool disabled = input.kind == FactsInput::Kind::Disabled;
  // An input is disabled in all windows of a span or in none.
  if (track.disabled && *track.disabled != disabled) return false;
  track.disabled = disabled;
  const std::uint32_t samples = input_samples(input);
  const bool counted = input.kind == FactsInput::Kind::Measured || input.kind == FactsInput::Kind::Power ||
                       input.kind == FactsInput::Kind::Unavailable;
  // Once a window fell short, later ones may not hold samples again: after 500 of 960, a measured
  // window fails, while an unavailable one with zero samples passes.
  if (track.partial_seen && counted && samples != 0) return false;
  switch (input.kind) {
    case FactsInput::Kind::Measured:
      if (version != 1 || samples < 1 || samples > frames || !consistent_signal(input.raw, std::nullopt)) return false;
      break;
    case FactsInput::Kind::Power:
      if (version != 2 || samples < 1 || samples > frames || !std::isfinite(input.power) || input.power < 0 ||
          input.power > 1) {
        return false;
      }
      break;
    case FactsInput::Kind::Unavailable:
      if (samples > frames) return false;
      break;
    default: break;
  }
  if (!counted || samples < frames) track.partial_seen = true;
  return true;
}

}  // namespace

bool validate_source_facts(const JournalSourceFacts& facts, std::uint64_t span_frames, std::uint32_t sample_rate) {
  if (facts.version != 1 && facts.version != 2) return false;
  const std::uint32_t w = facts.window_frames;
  // A window is a fiftieth of a second, 960 frames at 48000 Hz.
  if (w == 0 || w != sample_rate / 50 || facts.windows.size() > 256) return false;
  // Unavailable facts need a reason and no windows; available ones need the opposite.
  if (facts.unavailable) return facts.windows.empty() && facts.unavailable_reason.has_value();
  if (facts.unavailable_reason || facts.windows.empty()) return false;
  std::uint64_t s = 0;
  InputTrack microphone, loopback;
  for (const auto& window : facts.windows) {
    if (window.first_frame != s || s >= span_frames) return false;
    // Every window is full except perhaps the last: 2000 frames at 48000 Hz split into 960, 960
    // and 80.
    const std::uint64_t expected = std::min<std::uint64_t>(span_frames - s, w);
    if (window.frames != expected || window.frames == 0) return false;
    if (!valid_input(window.microphone, window.frames, facts.version, microphone)) return false;
    if (!valid_input(window.loopback, window.frames, facts.version, loopback)) return false;
    if (const auto& after = window.microphone_after_processing) {
      if (facts.version == 2 || after->samples == 0) return false;
      // The processed signal must have as many samples as the microphone input, so it cannot
      // appear beside a disabled one.
      if (!consistent_signal(*after, input_samples(window.microphone))) return false;
    }
    s += window.frames;
  }
  return s == span_frames;
}

}  // namespace quorvil::speaker_evidence
