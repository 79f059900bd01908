// Moves the words of a final update from the service's clock (milliseconds since its
// connection began) to the capture clock and to archive frames, using where each received
// chunk lies in the stream of audio.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "live_transcription/live_update.h"

namespace quorvil::live_transcription {

inline constexpr std::size_t kSentAudioSpanLimit = 4096;
inline constexpr std::uint64_t kBytesPerMs = 32;  // 16-bit mono at 16000 Hz

struct SentAudioSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t captured_at_ms = 0;
  std::optional<std::uint64_t> start_frame;
};

struct WordClockInputs {
  std::uint64_t connection_base = 0;
  std::uint64_t sent_limit = 0;  // ws_bytes + skipped_bytes
  std::uint64_t reconnects = 0;
  std::uint64_t ws_bytes = 0;
};

// The words rewritten, or none at all when any word cannot be placed; writes the
// "finalized audio clock mapping" log line.
std::vector<TimedWord> map_words_to_capture_clock(const std::vector<TimedWord>& words,
                                                  const std::deque<SentAudioSpan>& spans, const WordClockInputs& inputs);

}  // namespace quorvil::live_transcription
