#include "live_transcription/transcript_text.h"

#include "core/code_points.h"
#include "core/unicode_case.h"

namespace quorvil::live_transcription {
namespace {

bool in(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool is_guard_cjk(char32_t c) {
  return core::is_unicode_alphanumeric(c) &&
         (in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) || in(c, 0x20000, 0x323AF) ||
          in(c, 0x3040, 0x30FF) || in(c, 0x31F0, 0x31FF) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F) ||
          in(c, 0xA960, 0xA97F) || in(c, 0xAC00, 0xD7FF));
}

std::u32string lower_of(char32_t c) {
  return core::utf8_to_code_points(core::to_lower_unicode(core::code_points_to_utf8(std::u32string(1, c))));
}

std::optional<std::string> unit_for_period(const std::u32string& text, std::size_t p) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!core::is_unicode_alphanumeric(text[i])) continue;
    if (count == p) {
      const auto unit = core::trim_unicode_whitespace(std::u32string_view(text).substr(0, i));
      return core::code_points_to_utf8(unit);
    }
    count += lower_of(text[i]).size();
    if (count > p) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string transcript_key(std::string_view text) {
  std::u32string key;
  for (char32_t c : core::utf8_to_code_points(text))
    if (core::is_unicode_alphanumeric(c)) key += lower_of(c);
  return core::code_points_to_utf8(key);
}

std::optional<std::string> repeated_unit(std::string_view text) {
  const std::u32string key = core::utf8_to_code_points(transcript_key(text));
  const std::size_t n = key.size();
  if (n < 2) return std::nullopt;
  const std::u32string points = core::utf8_to_code_points(text);
  for (std::size_t p = 1; p <= n / 2; ++p) {
    if (n % p != 0) continue;
    bool periodic = true;
    for (std::size_t i = p; i < n && periodic; ++i) periodic = key[i] == key[i - p];
    if (!periodic) continue;
    if (auto unit = unit_for_period(points, p)) return unit;
  }
  return std::nullopt;
}

bool is_substantial_text(std::string_view text) {
  if (text.empty()) return false;
  const std::u32string points = core::utf8_to_code_points(text);
  std::size_t cjk = 0;
  for (char32_t c : points)
    if (is_guard_cjk(c)) ++cjk;
  if (cjk > 4) return true;
  std::size_t words = 0;
  bool in_word = false;
  for (char32_t c : points) {
    if (core::is_unicode_alphanumeric(c) && !is_guard_cjk(c)) {
      if (!in_word) ++words;
      in_word = true;
    } else if (in_word && (c == U'\'' || c == 0x2019)) {
      // An apostrophe keeps the word going ("don't").
    } else {
      in_word = false;
    }
  }
  return words > 4;
}

bool TranscriptHistory::matches_history_run(const std::string& key) const {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    std::string run;
    for (std::size_t j = i; j < m_entries.size() && run.size() < key.size(); ++j) {
      run += m_entries[j];
      if (run.size() == key.size() && run == key) return true;
    }
  }
  return false;
}

bool TranscriptHistory::is_recent_repeat(std::string_view text) const {
  const auto unit = repeated_unit(text);
  if (!is_substantial_text(unit ? std::string_view(*unit) : text)) return false;
  if (matches_history_run(transcript_key(text))) return true;
  return unit && matches_history_run(transcript_key(*unit));
}

bool TranscriptHistory::remember_final_text(std::string_view text) {
  const auto unit = repeated_unit(text);
  if (!is_substantial_text(unit ? std::string_view(*unit) : text)) return false;
  m_entries.push_back(transcript_key(text));
  while (m_entries.size() > kTranscriptHistoryLimit) m_entries.pop_front();
  return true;
}

}  // namespace quorvil::live_transcription
