// Cuts the words of a final update into readable speech pieces of bounded length and
// duration, named by their timing and frame lineage, for the screen-context capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_identity.h"
#include "core/json.h"
#include "live_transcription/live_update.h"

namespace quorvil::live_transcription {

inline constexpr std::size_t kSpeechPieceCharacters = 1000;
inline constexpr std::uint64_t kSpeechPieceSpanMs = 15000;

struct SpeechSegment {
  std::string id;
  std::string text;
  std::uint64_t end_ms = 0;

  friend bool operator==(const SpeechSegment&, const SpeechSegment&) = default;
};

// The frames the words cover: each word needs a range, and ranges may leave gaps but not overlap.
std::optional<storage::AudioFrameRange> words_frame_range(const std::vector<TimedWord>& words);

std::vector<SpeechSegment> split_final_words(std::string_view prefix, const std::vector<TimedWord>& words);

// The transcript id: the capture run id, a colon, the line's sequence number.
std::string transcript_id(const capture::CaptureIdentity& identity, std::uint64_t seq);

std::vector<SpeechSegment> build_speech_segments(const capture::CaptureIdentity& identity, std::uint64_t seq,
                                                 const LiveTranscriptUpdate& update);

// [{chars, id, speechEndMs}] with sorted keys.
core::Json speech_parts_json(const std::vector<SpeechSegment>& segments);

// A segment as the pieces the speech window takes: chunks of at most 1000 characters.
std::vector<SpeechSegment> speech_window_chunks(const SpeechSegment& segment);

}  // namespace quorvil::live_transcription
