#include "live_transcription/transcript_text.h"

#include "core/code_points.h"
#include "core/unicode_case.h"

namespace quorvil::live_transcription {
namespace {

bool in(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool is_guard_cjk(char32_t c) {
  return (in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) || in(c, 0x20000, 0x323AF) ||
          in(c, 0x3040, 0x30FF) || in(c, 0x31F0, 0x31FF) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F) ||
          in(c, 0xA960, 0xA97F) || in(c, 0xAC00, 0xD7FF)) &&
         core::is_unicode_alphanumeric(c);
}

std::string key_of(std::u32string_view points) {
  std::string key;
  key.reserve(points.size());
  for (char32_t c : points)
    if (core::is_unicode_alphanumeric(c)) core::append_lower_case(key, c);
  return key;
}

// The text before the alphanumeric character whose lower-case form begins `period` bytes into
// the key, trimmed; nothing when a lower-case form straddles that border.
std::optional<std::string> unit_for_period(std::u32string_view points, std::size_t period) {
  std::string lowered;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!core::is_unicode_alphanumeric(points[i])) continue;
    if (lowered.size() == period) return core::code_points_to_utf8(core::trim_unicode_whitespace(points.substr(0, i)));
    core::append_lower_case(lowered, points[i]);
    if (lowered.size() > period) return std::nullopt;
  }
  return std::nullopt;
}

// A key that is copies of one block is so in characters and in bytes alike (a block of valid
// UTF-8 ends where a character does), and in the same order of block lengths: the key's
// bytes stand for its characters.
std::optional<std::string> unit_of(std::u32string_view points, std::string_view key) {
  const std::size_t n = key.size();
  for (std::size_t period = 1; period <= n / 2; ++period) {
    if (n % period != 0 || key.substr(period) != key.substr(0, n - period)) continue;
    if (auto unit = unit_for_period(points, period)) return unit;
  }
  return std::nullopt;
}

bool is_substantial(std::u32string_view points) {
  std::size_t cjk = 0;
  std::size_t words = 0;
  bool in_word = false;
  for (char32_t c : points) {
    if (is_guard_cjk(c)) {
      ++cjk;
      in_word = false;
    } else if (core::is_unicode_alphanumeric(c)) {
      if (!in_word) ++words;
      in_word = true;
    } else if (in_word && (c == U'\'' || c == 0x2019)) {
      // An apostrophe keeps the word going ("don't").
    } else {
      in_word = false;
    }
    if (cjk > 4 || words > 4) return true;
  }
  return false;
}

// A text decoded once, for the history's tests: its key and the phrase it repeats.
struct GuardedText {
  explicit GuardedText(std::string_view text)
      : points(core::utf8_to_code_points(text)), key(key_of(points)), unit(unit_of(points, key)) {}

  // The repeated phrase, or the whole text when there is none.
  bool substantial() const { return unit ? is_substantial_text(*unit) : is_substantial(points); }

  std::u32string points;
  std::string key;
  std::optional<std::string> unit;
};

// For a substantial text: its key, or its phrase's, is a run of the history.
bool is_repeat(const TranscriptHistory& history, const GuardedText& text) {
  if (history.matches_history_run(text.key)) return true;
  return text.unit && history.matches_history_run(transcript_key(*text.unit));
}

}  // namespace

std::string transcript_key(std::string_view text) { return key_of(core::utf8_to_code_points(text)); }

std::optional<std::string> repeated_unit(std::string_view text) {
  const std::u32string points = core::utf8_to_code_points(text);
  return unit_of(points, key_of(points));
}

bool is_substantial_text(std::string_view text) { return is_substantial(core::utf8_to_code_points(text)); }

bool TranscriptHistory::matches_history_run(const std::string& key) const {
  if (key.empty()) return false;
  const std::string_view whole(key);
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    std::size_t matched = 0;
    for (std::size_t j = i; j < m_entries.size(); ++j) {
      const std::string& entry = m_entries[j];
      if (whole.substr(matched, entry.size()) != entry) break;
      matched += entry.size();
      if (matched == whole.size()) return true;
    }
  }
  return false;
}

void TranscriptHistory::remember(std::string key) {
  m_entries.push_back(std::move(key));
  while (m_entries.size() > kTranscriptHistoryLimit) m_entries.pop_front();
}

bool TranscriptHistory::is_recent_repeat(std::string_view text) const {
  const GuardedText guarded(text);
  return guarded.substantial() && is_repeat(*this, guarded);
}

bool TranscriptHistory::remember_final_text(std::string_view text) {
  GuardedText guarded(text);
  if (!guarded.substantial()) return false;
  remember(std::move(guarded.key));
  return true;
}

bool TranscriptHistory::remember_unless_repeat(std::string_view text) {
  GuardedText guarded(text);
  if (!guarded.substantial()) return true;
  if (is_repeat(*this, guarded)) return false;
  remember(std::move(guarded.key));
  return true;
}

}  // namespace quorvil::live_transcription
