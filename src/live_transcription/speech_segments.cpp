/*
 * Turns the words of a final update into speech segments with stable ids. split_final_words cuts
 * the words into pieces by length, time span and sentence end; build_speech_segments then maps
 * each piece back to its words for the times and, where known, the audio frames. Lengths are
 * counted in code points throughout, which keeps the pieces and words on one scale.
 */
#include "live_transcription/speech_segments.h"

#include <nlohmann/json.hpp>

#include "core/code_points.h"

namespace quorvil::live_transcription {
namespace {

bool ends_sentence(const std::u32string& buffer) {
  std::size_t end = buffer.size();
  while (end > 0 && core::is_unicode_whitespace(buffer[end - 1])) --end;
  if (end == 0) return false;
  const char32_t c = buffer[end - 1];
  return c == U'.' || c == U'!' || c == U'?' || c == 0x3002 || c == 0xFF1F || c == 0xFF01;
}

}  // namespace

// One word without a usable range, or one that starts before the previous one ends, voids the
// whole result. Gaps are allowed: 0 to 100 and 150 to 300 give 0 to 300.
std::optional<storage::AudioFrameRange> words_frame_range(const std::vector<TimedWord>& words) {
  if (words.empty()) return std::nullopt;
  std::optional<std::uint64_t> previous_end;
  for (const auto& word : words) {
    if (!word.audio_frames || word.audio_frames->first >= word.audio_frames->end) return std::nullopt;
    if (previous_end && word.audio_frames->first < *previous_end) return std::nullopt;
    previous_end = word.audio_frames->end;
  }
  return storage::AudioFrameRange{words.front().audio_frames->first, words.back().audio_frames->end};
}

std::vector<SpeechSegment> split_final_words(std::string_view prefix, const std::vector<TimedWord>& words) {
  std::vector<SpeechSegment> pieces;
  std::u32string buffer;
  std::uint64_t group_start = 0;
  auto close = [&](std::uint64_t end_ms) {
    pieces.push_back(SpeechSegment{std::string(prefix) + ":final:" + std::to_string(pieces.size()),
                                   core::code_points_to_utf8(buffer), end_ms});
    buffer.clear();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& word = words[i];
    const std::u32string text = core::utf8_to_code_points(word.text);
    if (!buffer.empty()) {
      // The guard keeps the unsigned subtraction from wrapping when a word ends before the group
      // starts. A non-empty buffer implies an earlier word, so i - 1 is valid below.
      const std::uint64_t span = word.end_ms > group_start ? word.end_ms - group_start : 0;
      if (buffer.size() + text.size() > kSpeechPieceCharacters || span > kSpeechPieceSpanMs) close(words[i - 1].end_ms);
    }
    if (buffer.empty()) group_start = word.start_ms;
    for (char32_t c : text) {
      // Reached only by a single word longer than the limit, as the check above has emptied the
      // buffer by then. All its parts get that word's end time.
      if (buffer.size() == kSpeechPieceCharacters) close(word.end_ms);
      buffer.push_back(c);
    }
    // The minimum of 20 keeps short sentences together: "Yes." stays in the buffer and is joined
    // by the next words.
    if (buffer.size() >= 20 && ends_sentence(buffer)) close(word.end_ms);
  }
  if (!core::trim_unicode_whitespace(buffer).empty()) close(words.back().end_ms);
  return pieces;
}

std::string transcript_id(const capture::CaptureIdentity& identity, std::uint64_t seq) {
  return identity.capture_run_id + ":" + std::to_string(seq);
}

std::vector<SpeechSegment> build_speech_segments(const capture::CaptureIdentity& identity, std::uint64_t seq,
                                                 const LiveTranscriptUpdate& update) {
  std::vector<SpeechSegment> segments;
  if (!update.is_final) return segments;
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> spans;
  std::size_t offset = 0;
  // Each word gets its half-open place in the joined text: "Hello" and " world." take 0 to 5 and 5
  // to 12. An update without words gives no segments, even if it has text.
  for (const auto& word : update.words) {
    const std::size_t length = core::utf8_to_code_points(word.text).size();
    spans.push_back({offset, offset + length});
    offset += length;
  }
  const std::string prefix = transcript_id(identity, seq);
  const auto pieces = split_final_words(prefix, update.words);
  std::size_t m = 0;
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    const std::size_t length = core::utf8_to_code_points(pieces[n].text).size();
    const std::size_t piece_start = m;
    const std::size_t piece_end = m + length;
    m = piece_end;
    std::vector<TimedWord> covered;
    for (std::size_t w = 0; w < update.words.size(); ++w) {
      // Any overlap counts, so a word cut between two pieces belongs to both. Blank words are left
      // out, so they cannot set the times or void the frame range.
      if (spans[w].start < piece_end && spans[w].end > piece_start &&
          !core::trim_unicode_whitespace(core::utf8_to_code_points(update.words[w].text)).empty())
        covered.push_back(update.words[w]);
    }
    if (covered.empty()) continue;
    const std::uint64_t start = covered.front().start_ms;
    const std::uint64_t end = covered.back().end_ms;
    if (start >= end) continue;
    // n is the number of the piece, so skipped pieces leave gaps. Run "r", update 7, 1200 to 3400
    // ms and piece 0 give "r:7:speech:1200:3400:0".
    std::string id = prefix + ":speech:" + std::to_string(start) + ":" + std::to_string(end) + ":" + std::to_string(n);
    if (auto range = words_frame_range(covered))
      id += ":pcm16k:" + std::to_string(range->first) + ":" + std::to_string(range->end);
    segments.push_back(SpeechSegment{std::move(id), pieces[n].text, end});
  }
  return segments;
}

core::Json speech_parts_json(const std::vector<SpeechSegment>& segments) {
  core::Json parts = core::Json::array();
  for (const auto& segment : segments) {
    core::Json part = core::Json::object();
    part["chars"] = core::utf8_to_code_points(segment.text).size();
    part["id"] = segment.id;
    part["speechEndMs"] = segment.end_ms;
    parts.push_back(std::move(part));
  }
  return parts;
}

std::vector<SpeechSegment> speech_window_chunks(const SpeechSegment& segment) {
  const std::u32string text = core::utf8_to_code_points(segment.text);
  if (text.size() <= kSpeechPieceCharacters) return {segment};
  std::vector<SpeechSegment> chunks;
  // An exact multiple of the limit leaves no empty last chunk. All chunks share the segment's end
  // time.
  for (std::size_t k = 0; k * kSpeechPieceCharacters < text.size(); ++k) {
    chunks.push_back(SpeechSegment{segment.id + ":chunk:" + std::to_string(k),
                                   core::code_points_to_utf8(std::u32string_view(text).substr(k * kSpeechPieceCharacters, kSpeechPieceCharacters)),
                                   segment.end_ms});
  }
  return chunks;
}

}  // namespace quorvil::live_transcription
