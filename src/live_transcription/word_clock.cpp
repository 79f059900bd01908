/*
 * Places each word by turning its service times into byte positions in the audio stream and
 * finding the spans that hold those bytes. The span gives the capture time, and when the bytes
 * allow it the archive frames. Placement is all or nothing: the first word that fits no span ends
 * the loop and empties the result, and the outcome is logged either way.
 */
#include "live_transcription/word_clock.h"

#include <algorithm>
#include <limits>

#include "core/log.h"

namespace quorvil::live_transcription {
namespace {

// Stops at the largest value instead of wrapping, so an absurd service time becomes a huge
// position that the sent_limit check can refuse, not a small one that looks real.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}
// The test for zero keeps the division defined.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The end is exclusive: with spans 0-3200 and 3200-6400, position 3200 belongs to the second.
const SentAudioSpan* holding_start(const std::deque<SentAudioSpan>& spans, std::uint64_t p) {
  for (const auto& s : spans)
    if (s.start <= p && p < s.end) return &s;
  return nullptr;
}
// The start is exclusive here, so position 3200 of the same two spans belongs to the first.
const SentAudioSpan* holding_end(const std::deque<SentAudioSpan>& spans, std::uint64_t p) {
  for (const auto& s : spans)
    if (s.start < p && p <= s.end) return &s;
  return nullptr;
}

// The capture time belongs to the span's last byte, so earlier bytes count back from it: in a span
// ending at 6400 and captured at 1000 ms, position 3200 lies 100 ms back, at 900. p must not
// exceed span.end or the subtraction wraps; both lookups ensure that.
std::uint64_t time_at(const SentAudioSpan& span, std::uint64_t p) {
  const std::uint64_t back = (span.end - p) / kBytesPerMs;
  return span.captured_at_ms > back ? span.captured_at_ms - back : 0;
}

// Needs s < e, both even, as a frame is two bytes. With spans 0-6400 from frame 100 and 6400-12800
// from frame 3300, bytes 3200-9600 give first = 1700, reach 3300 at the border and end at 4900.
std::optional<storage::AudioFrameRange> frames_of(const std::deque<SentAudioSpan>& spans, std::uint64_t s,
                                                   std::uint64_t e) {
  std::size_t i = 0;
  while (i < spans.size() && spans[i].end <= s) ++i;
  if (i == spans.size()) return std::nullopt;
  const SentAudioSpan* span = &spans[i];
  // The skip above stops at the first span ending after s, so a later start means s lies in a gap.
  if (span->start > s || !span->start_frame) return std::nullopt;
  const std::uint64_t first = *span->start_frame + (s - span->start) / 2;
  std::uint64_t position = s;
  std::uint64_t frame = first;
  while (e > span->end) {
    // Advance to the end of the current span, then demand the next one continue exactly.
    frame += (span->end - position) / 2;
    position = span->end;
    if (++i == spans.size()) return std::nullopt;
    span = &spans[i];
    if (span->start != position || !span->start_frame) return std::nullopt;
    // The bytes may adjoin while the archive's frames do not; one range across such a break would
    // cover the wrong audio.
    if (*span->start_frame + (position - span->start) / 2 != frame) return std::nullopt;
  }
  frame += (e - position) / 2;
  // The second number is one past the last frame.
  return storage::AudioFrameRange{first, frame};
}

}  // namespace

std::vector<TimedWord> map_words_to_capture_clock(const std::vector<TimedWord>& words,
                                                  const std::deque<SentAudioSpan>& spans, const WordClockInputs& in) {
  std::vector<TimedWord> mapped;
  bool failed = false;
  for (const auto& word : words) {
    // With a connection_base of 64000, a word starting at 500 ms begins at byte 64000 + 500 * 32 =
    // 80000.
    const std::uint64_t s = sat_add(in.connection_base, sat_mul(word.start_ms, kBytesPerMs));
    const std::uint64_t e = sat_add(in.connection_base, sat_mul(word.end_ms, kBytesPerMs));
    if (e < s || e > in.sent_limit) {
      failed = true;
      break;
    }
    const SentAudioSpan* start_span = holding_start(spans, s);
    // A word of no length at the very end of the last span has no span starting there, so the one
    // that ends there is taken.
    if (!start_span && s == e) start_span = holding_end(spans, s);
    if (!start_span) {
      failed = true;
      break;
    }
    const std::uint64_t start_ms = time_at(*start_span, s);
    const SentAudioSpan* end_span = nullptr;
    // A word with length ends in the span that holds its last byte, so one ending exactly on a
    // border does not need the next span to exist.
    if (e != s) {
      end_span = holding_end(spans, e);
    } else {
      end_span = holding_start(spans, s);
      if (!end_span) end_span = holding_end(spans, s);
    }
    if (!end_span) {
      failed = true;
      break;
    }
    // Each chunk's capture time is when its last block was delivered, so a chunk delivered
    // late (a loaded machine, a backlog handed over at once) lies later than the next one's
    // start: a short word across that border would end before it starts. It ends where it
    // starts instead, and the update keeps its words.
    const std::uint64_t end_ms = std::max(time_at(*end_span, e), start_ms);
    TimedWord out = word;
    out.start_ms = start_ms;
    out.end_ms = end_ms;
    out.audio_frames.reset();
    // An odd position would split a sample. Lacking frames does not fail the word; it keeps its
    // times.
    if (s < e && s % 2 == 0 && e % 2 == 0) out.audio_frames = frames_of(spans, s, e);
    mapped.push_back(std::move(out));
  }
  if (failed) mapped.clear();

  const bool has_words = !mapped.empty();
  // The provider times come from the input words and the speech times from the mapped ones, so
  // after a failure the log still shows what the service sent, beside a word_count of 0.
  core::log::info(
      "live_asr", "[live_asr] finalized audio clock mapping",
      {{"connection_base", in.connection_base},
       {"ws_bytes_sent", in.ws_bytes},
       {"reconnects", in.reconnects},
       {"mapped", has_words},
       {"provider_start_ms", words.empty() ? std::optional<std::uint64_t>() : words.front().start_ms},
       {"provider_end_ms", words.empty() ? std::optional<std::uint64_t>() : words.back().end_ms},
       {"word_count", mapped.size()},
       {"speech_start_ms", has_words ? std::optional<std::uint64_t>(mapped.front().start_ms) : std::nullopt},
       {"speech_end_ms", has_words ? std::optional<std::uint64_t>(mapped.back().end_ms) : std::nullopt}});
  return mapped;
}

}  // namespace quorvil::live_transcription
