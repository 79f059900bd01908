// What the final review shows a vision model of one screenshot: the transcript spoken near
// the moments the screenshot was tied to speech (a 30-second window each side, 1,000
// characters for each of at most eight sampled associations), described in a JSON object,
// and the numbered sentences of that excerpt, numbered once per review group. Pure: no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/transcript_line.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

inline constexpr std::uint64_t kReviewWindowMs = 30'000;
inline constexpr std::size_t kAssociationCharLimit = 1000;
inline constexpr std::size_t kSampledReferences = 8;
inline constexpr std::size_t kContextCharLimit = kSampledReferences * kAssociationCharLimit;
inline constexpr std::size_t kCapturedSpeechChars = 500;
// Transcript times below this are offsets from the meeting's start, later ones absolute.
inline constexpr std::uint64_t kAbsoluteTimeFloorMs = 100'000'000'000;

// A transcript line whose text is the chosen excerpt; `source_start_utf16` is where the
// excerpt begins in the line's full text (UTF-16 code units). The span is the line's.
struct ExcerptLine {
  storage::TranscriptLine line;
  std::uint64_t source_start_utf16 = 0;
  std::uint64_t span_start_ms = 0;
  std::uint64_t span_end_ms = 0;
};

struct ReviewContext {
  std::vector<ExcerptLine> lines;  // by line time, then by offset
  nlohmann::json supplied = nlohmann::json::object();  // keys in byte order
};

// One numbered sentence: the trimmed text and where it begins in its line's full text.
struct PlacementPosition {
  std::string transcript_id;
  std::string text;
  std::uint64_t position = 0;  // 1-based
  std::uint64_t start_utf16 = 0;
};

// The sentences numbered so far in one review group, in number order.
class SentenceRegistry {
 public:
  const std::vector<PlacementPosition>& positions() const { return m_positions; }
  // The number of the sentence, a new one appended when it is not known yet.
  std::uint64_t number(const std::string& transcript_id, std::uint64_t start_utf16, const std::string& text);

 private:
  std::vector<PlacementPosition> m_positions;
  std::map<std::tuple<std::string, std::uint64_t, std::string>, std::uint64_t> m_index;
};

// The transcript a review reads, with each line's span worked out once: from its start to its
// end, else to the next later start, else a point. Refers to the lines, which must outlive it.
class ReviewTranscript {
 public:
  struct LineSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  ReviewTranscript(std::span<const storage::TranscriptLine> lines, std::uint64_t time_base_ms);
  std::span<const storage::TranscriptLine> lines() const { return m_lines; }
  const std::vector<LineSpan>& spans() const { return m_spans; }
  std::uint64_t time_base_ms() const { return m_time_base_ms; }

 private:
  std::span<const storage::TranscriptLine> m_lines;
  std::vector<LineSpan> m_spans;
  std::uint64_t m_time_base_ms = 0;
};

// A transcript time as an absolute one: offsets below 100,000,000,000 are added to the base.
std::uint64_t normalized_review_time(std::uint64_t value, std::uint64_t time_base_ms);

// The indices of the references used: all up to eight, else eight spread over the list with
// the first and the last among them.
std::vector<std::size_t> sampled_reference_indices(std::size_t count);

// The excerpt and its description for the references of one screenshot (at least one; none
// gives no lines and an empty object).
ReviewContext build_review_context(std::span<const storage::TranscriptLine> lines,
                                   std::span<const VisualReference> references, std::uint64_t time_base_ms);
ReviewContext build_review_context(const ReviewTranscript& transcript, std::span<const VisualReference> references);

// The numbers of the sentences of these excerpt lines, each once, in order of appearance;
// sentences not yet in the registry are appended to it.
std::vector<std::uint64_t> number_review_sentences(std::span<const ExcerptLine> lines, SentenceRegistry& registry);

}  // namespace quorvil::visual
