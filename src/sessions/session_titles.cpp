#include "sessions/session_titles.h"

#include <cctype>

#include "core/code_points.h"
#include "core/text.h"

namespace quorvil::sessions {
namespace {

constexpr std::size_t kMaxTitleChars = 60;
// A cut at white space is taken only when it keeps at least this many characters.
constexpr std::size_t kMinCutPosition = 32;

bool is_quote(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }

bool is_closing_punctuation(char32_t c) {
  switch (c) {
    case U'.': case U'!': case U'?': case U';': case U':':
    case U'！': case U'？': case U'；': case U'：': case U'。':
      return true;
    default:
      return false;
  }
}

// Reads 1..max_digits digits at `pos`, within [low, high].
bool read_number(std::string_view text, std::size_t& pos, std::size_t min_digits, std::size_t max_digits, int low,
                 int high, int& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < max_digits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos - start >= min_digits && value >= low && value <= high;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The whole text is a valid "%Y-%m-%d %H:%M" date and time.
bool is_minute_timestamp(std::string_view text) {
  std::size_t pos = 0;
  int year, month, day, hour, minute;
  if (!read_number(text, pos, 4, 4, 0, 9999, year) || !expect(text, pos, '-')) return false;
  if (!read_number(text, pos, 1, 2, 1, 12, month) || !expect(text, pos, '-')) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  if (!read_number(text, pos, 1, 2, 1, days, day) || !expect(text, pos, ' ')) return false;
  if (!read_number(text, pos, 1, 2, 0, 23, hour) || !expect(text, pos, ':')) return false;
  if (!read_number(text, pos, 1, 2, 0, 59, minute)) return false;
  return pos == text.size();
}

}  // namespace

bool is_placeholder_session_name(std::string_view name) {
  std::string_view rest = name;
  if (core::starts_with(rest, "Meeting ")) {
    rest.remove_prefix(8);
  } else if (core::starts_with(rest, "Session ")) {
    rest.remove_prefix(8);
  }
  rest = core::trim(rest);
  std::string lower = core::to_lower_ascii(rest);
  return lower == "untitled" || lower == "untitled session" || is_minute_timestamp(rest);
}

std::optional<std::string> clean_suggested_session_title(std::string_view text) {
  // Lines trimmed, empty ones dropped, the rest joined by single spaces.
  std::u32string joined;
  std::u32string all = core::utf8_to_code_points(text);
  std::u32string_view remaining = all;
  while (true) {
    auto end = remaining.find(U'\n');
    auto line = core::trim_unicode_whitespace(remaining.substr(0, end));
    if (!line.empty()) {
      if (!joined.empty()) joined.push_back(U' ');
      joined.append(line);
    }
    if (end == std::u32string_view::npos) break;
    remaining.remove_prefix(end + 1);
  }

  std::u32string_view title = joined;
  while (!title.empty() && (core::is_unicode_whitespace(title.front()) || is_quote(title.front()))) title.remove_prefix(1);
  while (!title.empty() && (core::is_unicode_whitespace(title.back()) || is_quote(title.back()))) title.remove_suffix(1);
  while (!title.empty() && title.front() == U'#') title.remove_prefix(1);
  while (!title.empty() && is_closing_punctuation(title.back())) title.remove_suffix(1);
  title = core::trim_unicode_whitespace(title);

  if (title.empty()) return std::nullopt;
  std::string result = core::code_points_to_utf8(title);
  if (is_placeholder_session_name(result)) return std::nullopt;

  if (title.size() > kMaxTitleChars) {
    std::u32string_view head = title.substr(0, kMaxTitleChars);
    std::size_t cut = kMaxTitleChars;
    for (std::size_t i = head.size(); i-- > 0;) {
      if (core::is_unicode_whitespace(head[i])) {
        if (i + 1 >= kMinCutPosition) cut = i;
        break;
      }
    }
    result = core::code_points_to_utf8(core::trim_unicode_whitespace(title.substr(0, cut)));
  }
  return result;
}

}  // namespace quorvil::sessions
