/*
 * Decodes UTF-8 into code points, then either tallies them by script or looks for a long digit
 * run. Each call to compute_text_stats yields the record of one text, and add merges such records,
 * with sums that stop at the maximum instead of wrapping. The digit search is separate and keeps
 * nothing between calls: one pass tracks where the current run began in bytes.
 */
#include "live_transcription/text_stats.h"

#include <limits>

#include "core/code_points.h"

namespace quorvil::live_transcription {
namespace {

bool in_range(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool is_stats_cjk(char32_t c) {
  return in_range(c, 0x3040, 0x30FF) || in_range(c, 0x3100, 0x312F) || in_range(c, 0x3400, 0x4DBF) || in_range(c, 0x4E00, 0x9EFF) ||
         in_range(c, 0xAC00, 0xD7AF) || in_range(c, 0xF900, 0xFAFF) || in_range(c, 0x20000, 0x323AF);
}

bool is_stats_latin(char32_t c) {
  // The first range also spans the signs between Z and a, and the second holds the multiplication
  // and division signs; the alphanumeric test below drops them.
  const bool range = in_range(c, 0x41, 0x7A) || in_range(c, 0xC0, 0x24F) || in_range(c, 0x1E00, 0x1EFF) || in_range(c, 0xAB30, 0xAB6F) ||
                     in_range(c, 0xFF21, 0xFF5A);
  // No digits live in these ranges, so alphanumeric is alphabetic here.
  return range && core::is_unicode_alphanumeric(c);
}

bool is_run_separator(char32_t c) {
  return c == U'\t' || c == U' ' || c == U',' || c == U'-' || c == U'.' || c == U':' || c == 0x3001 ||
         c == 0x3002 || c == 0xFF0C || c == 0xFF1A;
}

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing with max - b finds the overflow before the addition, which would itself wrap.
  const auto max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

void TextStats::add(const TextStats& other) {
  texts = saturating_add(texts, other.texts);
  characters = saturating_add(characters, other.characters);
  cjk = saturating_add(cjk, other.cjk);
  latin = saturating_add(latin, other.latin);
  truncated = saturating_add(truncated, other.truncated);
}

TextStats compute_text_stats(std::string_view text) {
  TextStats stats;
  stats.texts = 1;
  const std::u32string points = core::utf8_to_code_points(text);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Checked before counting: a text of exactly 16384 code points is not truncated, while one of
    // 16385 is, with characters left at 16384.
    if (i == kTextStatsCharacterLimit) {
      stats.truncated = 1;
      break;
    }
    const char32_t c = points[i];
    ++stats.characters;
    if (is_stats_cjk(c)) ++stats.cjk;
    if (is_stats_latin(c)) ++stats.latin;
  }
  return stats;
}

std::optional<std::size_t> find_degenerate_digit_run(std::string_view text) {
  // Offsets are taken from the code points' own UTF-8 lengths, so invalid input (read as
  // U+FFFD) cannot put the kept length past a character boundary of valid text.
  std::uint64_t count = 0;
  bool in_run = false;
  std::size_t run_start = 0;
  std::size_t offset = 0;
  std::size_t byte = 0;
  const std::u32string points = core::utf8_to_code_points(text);
  for (char32_t c : points) {
    offset = byte;
    byte += utf8_length(c);
    // Only ASCII digits count. Separators inside a run neither count nor end it, so "12, 34" is
    // one run of four digits; any other character resets the count.
    if (c >= U'0' && c <= U'9') {
      if (!in_run) run_start = offset;
      ++count;
      // The run's first digit marks the cut: "ok " followed by 30 digits gives 3, so the space
      // stays.
      if (count >= kDegenerateDigitRun) return run_start;
      in_run = true;
    } else if (!in_run) {
      count = 0;
    } else if (!is_run_separator(c)) {
      count = 0;
      in_run = false;
    }
  }
  return std::nullopt;
}

}  // namespace quorvil::live_transcription
