// Text operations of the transcript guard: the key a text is compared by, the phrase a
// stuttered text repeats, and whether a text says enough to be worth remembering.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::live_transcription {

// Alphanumeric characters, lower-cased, everything else dropped.
std::string transcript_key(std::string_view text);

// The phrase (a trimmed slice of the text) that the text is two or more copies of.
std::optional<std::string> repeated_unit(std::string_view text);

// More than 4 CJK characters, or more than 4 words.
bool is_substantial_text(std::string_view text);

inline constexpr std::size_t kTranscriptHistoryLimit = 32;

// Keys of recent substantial final lines, oldest first.
class TranscriptHistory {
 public:
  bool matches_history_run(const std::string& key) const;
  bool is_recent_repeat(std::string_view text) const;
  bool remember_final_text(std::string_view text);
  // is_recent_repeat, then remember_final_text unless it is one, reading the text once: false
  // (nothing remembered) for a recent repeat.
  bool remember_unless_repeat(std::string_view text);

  const std::deque<std::string>& entries() const { return m_entries; }
  void clear() { m_entries.clear(); }

 private:
  void remember(std::string key);

  std::deque<std::string> m_entries;
};

}  // namespace quorvil::live_transcription
