/*
 * Finds a cited passage again after its line was corrected, or gives it up. Offsets count UTF-16
 * units while the strings are searched by bytes, so positions are converted on the way in and out.
 */
#include "sharing_commands/passage_reanchor.h"

#include "core/text.h"
#include "vocabulary/correction_text.h"

namespace quorvil::sharing_commands {
namespace {

// Where `needle` stands in `text` when it stands there once (overlapping places counted).
std::optional<std::size_t> single_occurrence(const std::string& text, const std::string& needle) {
  const auto first = text.find(needle);
  if (first == std::string::npos) return std::nullopt;
  // Starting one byte on finds overlaps too: "aa" in "aaa" stands at 0 and 1, so there is no
  // single place.
  if (text.find(needle, first + 1) != std::string::npos) return std::nullopt;
  return first;
}

}  // namespace

std::optional<std::string> utf16_slice(const std::string& text, std::uint64_t start, std::uint64_t end) {
  if (start > end) return std::nullopt;
  auto from = core::utf16_offset_to_byte(text, start);
  auto to = core::utf16_offset_to_byte(text, end);
  if (!from || !to) return std::nullopt;
  // In "aéb" the range 1 to 2 covers bytes 1 to 3, as "é" takes two bytes.
  return text.substr(*from, *to - *from);
}

std::optional<summary::CitationPassage> reanchor_passage(const summary::CitationPassage& passage,
                                                         const LineTexts& uncorrected, const LineTexts& corrected,
                                                         const std::vector<vocabulary::CorrectionNote>& notes) {
  auto before = uncorrected.find(passage.line_id);
  auto after = corrected.find(passage.line_id);
  if (before == uncorrected.end() || after == corrected.end()) return std::nullopt;
  if (before->second == after->second) return passage;
  auto spoken = utf16_slice(before->second, passage.start_utf16, passage.end_utf16);
  // A quote that differs from its own range can't be trusted to name the words meant.
  if (!spoken || *spoken != passage.quote) return std::nullopt;
  std::string quote = vocabulary::apply_correction_notes_to_text(passage.quote, notes);
  if (quote.empty()) return std::nullopt;
  auto at = single_occurrence(after->second, quote);
  if (!at) return std::nullopt;
  auto start = core::byte_offset_to_utf16(after->second, *at);
  if (!start) return std::nullopt;
  // With "Jon called" corrected to "John called", the quote "Jon" at 0 to 3 becomes "John" at 0 to
  // 4.
  return summary::CitationPassage{passage.line_id, *start, *start + core::utf16_length(quote), std::move(quote)};
}

}  // namespace quorvil::sharing_commands
