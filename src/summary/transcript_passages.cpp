/*
 * Cuts one transcript line into quotable passages and turns passage ids back into passages.
 * split_line_into_passages scans the text character by character with a window size from
 * passage_limit and hands byte ranges to a PassageCutter, which trims them and converts byte
 * offsets to UTF-16 offsets. passage_id writes those offsets into an id, and the parse functions
 * read them back and check them against the text of the line.
 */
#include "summary/transcript_passages.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/text.h"
#include "summary/passage_text.h"

namespace quorvil::summary {
namespace {

constexpr std::uint64_t kSpeechUnitsPerPassage = 30000;

bool is_sentence_end(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\n' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// Counts UTF-16 units of a text from left to right, for offsets that only grow.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) : m_text(text) {}
  // Only the bytes since the previous call are counted, so a whole line costs one pass. `byte`
  // must not be less than in that call: the subtraction would wrap and count to the end of the
  // text.
  std::uint64_t at(std::size_t byte) {
    m_units += utf16_len(m_text.substr(m_byte, byte - m_byte));
    m_byte = byte;
    return m_units;
  }

 private:
  std::string_view m_text;
  std::size_t m_byte = 0;
  std::uint64_t m_units = 0;
};

// Keeps a reference to the line and a view of its text, so the line must outlive the cutter and
// stay unchanged.
class PassageCutter {
 public:
  explicit PassageCutter(const storage::TranscriptLine& line) : m_line(line), m_cursor(line.text) {}

  // Ranges must come in text order without overlap, because the cursor cannot go back; `first` is
  // converted before `last` for the same reason. A blank range adds no passage.
  void emit(std::size_t begin, std::size_t end) {
    const auto [first, last] = trimmed_range(m_line.text, begin, end);
    if (first == last) return;
    CitationPassage passage;
    passage.line_id = m_line.id;
    passage.start_utf16 = m_cursor.at(first);
    passage.end_utf16 = m_cursor.at(last);
    passage.quote = m_line.text.substr(first, last - first);
    m_passages.push_back(std::move(passage));
  }
  std::vector<CitationPassage> take() { return std::move(m_passages); }

 private:
  const storage::TranscriptLine& m_line;
  Utf16Cursor m_cursor;
  std::vector<CitationPassage> m_passages;
};

// Digits only after an optional "+", no overflow.
std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no sign for an unsigned value and stops at the first non-digit, so "-5" and
  // "++5" fail with an error and "12a" by the end check.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::uint64_t utf16_len(std::string_view text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      units += 1;
    } else if (byte >= 0xF0) {
      units += 2;
    } else if (byte >= 0xC0) {
      units += 1;
    }
  }
  return units;
}

std::uint64_t passage_limit(const storage::TranscriptLine& line) {
  if (!line.end_timestamp) return kMaxPassageCharacters;
  // An end at or before the start counts as duration 0 instead of wrapping around, and so gets the
  // full limit.
  const std::uint64_t duration = *line.end_timestamp > line.timestamp ? *line.end_timestamp - line.timestamp : 0;
  if (duration <= kSpeechUnitsPerPassage) return kMaxPassageCharacters;
  // Widened to 128 bits so that the product cannot overflow. 1000 characters over 120000 units
  // give 1000 * 30000 / 120000 = 250; 100 characters give 25, raised to 32.
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(count_characters(line.text)) * kSpeechUnitsPerPassage / duration;
  return static_cast<std::uint64_t>(
      std::clamp<unsigned __int128>(scaled, kMinPassageCharacters, kMaxPassageCharacters));
}

std::vector<CitationPassage> split_line_into_passages(const storage::TranscriptLine& line) {
  const std::string_view text = line.text;
  const std::uint64_t limit = passage_limit(line);
  PassageCutter cutter(line);
  std::size_t last_cut = 0;
  std::uint64_t count = 0;
  std::size_t sentence_mark = 0;
  bool sentence_seen = false;
  std::size_t space_mark = 0;
  bool space_seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const TextChar current = char_at(text, i);
    const std::size_t after = i + current.size;
    if (is_sentence_end(current.point)) {
      sentence_mark = after;
      sentence_seen = true;
    }
    if (is_space_character(current.point)) {
      space_mark = after;
      space_seen = true;
    }
    ++count;
    if (count == limit) {
      // A sentence end wins even over a later space. Marks lie after their character, so the full
      // stop stays in the passage it closes.
      const std::size_t candidate = sentence_seen ? sentence_mark : space_mark;
      const std::size_t cut = (sentence_seen || space_seen) && candidate > last_cut ? candidate : after;
      cutter.emit(last_cut, cut);
      last_cut = cut;
      count = 0;
      sentence_seen = false;
      space_seen = false;
      // The characters between the cut and here are already scanned, so they are counted into the
      // next window: with a limit of 320 and a cut after character 200, it starts at 120. Spaces
      // are marked again; a sentence end cannot be among them, as the cut follows the last one.
      for (std::size_t t = cut; t < after;) {
        const TextChar carried = char_at(text, t);
        t += carried.size;
        ++count;
        if (is_space_character(carried.point)) {
          space_mark = t;
          space_seen = true;
        }
      }
    }
    i = after;
  }
  cutter.emit(last_cut, text.size());
  return cutter.take();
}

std::string passage_id(const CitationPassage& passage, std::string_view line_text) {
  // Leading or trailing white space makes the long form necessary, since passages are trimmed: "
  // Hi." gives the range 1:4, not 0:4.
  if (passage.start_utf16 == 0 && passage.end_utf16 == utf16_len(line_text)) return passage.line_id;
  return fmt::format("{}{}{}:{}", passage.line_id, kPassageMarker, passage.start_utf16, passage.end_utf16);
}

std::optional<std::size_t> utf16_offset_to_byte_offset(std::string_view text, std::uint64_t units) {
  std::uint64_t counted = 0;
  std::size_t at = 0;
  while (counted < units && at < text.size()) {
    const std::size_t size = char_at(text, at).size;
    // A character outside the basic plane adds 2 at once, so an offset inside it is stepped over:
    // for such a character after "a", offset 2 goes from 1 to 3 and yields none.
    counted += utf16_len(text.substr(at, size));
    at += size;
  }
  if (counted != units) return std::nullopt;
  return at;
}

std::optional<CitationPassage> parse_passage_id(std::string_view id,
                                                const std::vector<storage::TranscriptLine>& lines) {
  const auto marker = id.find(kPassageMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view line_id = id.substr(0, marker);
  const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.id == line_id; });
  if (line == lines.end()) return std::nullopt;
  return parse_passage_id_in_line(id, *line);
}

std::optional<CitationPassage> parse_passage_id_in_line(std::string_view id, const storage::TranscriptLine& line) {
  const auto marker = id.find(kPassageMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view range = id.substr(marker + kPassageMarker.size());
  const auto colon = range.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto start = parse_offset(range.substr(0, colon));
  const auto end = parse_offset(range.substr(colon + 1));
  if (!start || !end) return std::nullopt;
  const std::u16string units = core::utf8_to_utf16(line.text);
  // Together these tests give start <= end <= size, which the substr below relies on.
  if (*end > units.size() || *end < *start) return std::nullopt;
  // An offset between the two halves of a pair would leave a lone surrogate in the quote. The
  // bounds come first because both neighbours are indexed.
  if (*start > 0 && *start < units.size() && is_low_surrogate(units[*start]) && is_high_surrogate(units[*start - 1])) {
    return std::nullopt;
  }
  if (*end > 0 && *end < units.size() && is_high_surrogate(units[*end - 1]) && is_low_surrogate(units[*end])) {
    return std::nullopt;
  }
  std::string quote = core::utf16_to_utf8(std::u16string_view(units).substr(*start, *end - *start));
  if (is_blank(quote)) return std::nullopt;
  return CitationPassage{line.id, *start, *end, std::move(quote)};
}

}  // namespace quorvil::summary
