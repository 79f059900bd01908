#include "session_calendar/speech_times_reader.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/json_string_scan.h"

namespace quorvil::session_calendar {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a number reads as, by the document parser's rules: an integer that fits 64 bits as
// that integer, anything else as the nearest double (infinite when it overflows).
double number_value(std::string_view token, bool integer) {
  if (integer) {
    if (token.front() == '-') {
      std::int64_t value = 0;
      if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc{}) return static_cast<double>(value);
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc{}) return static_cast<double>(value);
    }
  }
  double value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc{}) return value;
  // Out of range: the C library's own answer, zero or infinite, in its neutral locale.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(token);
  return ::strtod_l(copy.c_str(), nullptr, c_locale);
}

// The live transcript checked as the JSON document parser checks it (the grammar, escapes,
// UTF-8, numbers that overflow), building nothing: strings are passed over in place, and
// only an element's "timestamp" and "endTimestamp" (the last of a repeated key counts) are
// read. Each element of the top-level array must be an object whose two times are missing,
// null or numbers; anything else, or any fault in the text, answers no lines.
class SpeechTimesScanner {
 public:
  explicit SpeechTimesScanner(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

  std::vector<SpeechTime> read() {
    std::vector<SpeechTime> lines;
    if (!skip_byte_order_mark()) return {};
    if (!take('[')) return {};
    if (!take(']')) {
      do {
        auto line = element();
        if (!line) return {};
        lines.push_back(*line);
      } while (take(','));
      if (!take(']')) return {};
    }
    skip_space();
    // The parser takes a zero byte for the end of its input.
    if (m_at != m_end && *m_at != '\0') return {};
    return lines;
  }

 private:
  enum class Field { Absent, Null, Number, Other };
  struct Slot {
    Field field = Field::Absent;
    double value = 0;
  };

  bool skip_byte_order_mark() {
    if (m_at == m_end || static_cast<unsigned char>(*m_at) != 0xEF) return true;
    if (m_end - m_at < 3 || static_cast<unsigned char>(m_at[1]) != 0xBB || static_cast<unsigned char>(m_at[2]) != 0xBF) {
      return false;
    }
    m_at += 3;
    return true;
  }

  void skip_space() {
    while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) ++m_at;
  }

  // After white space, `c` is taken when it comes next.
  bool take(char c) {
    skip_space();
    if (m_at == m_end || *m_at != c) return false;
    ++m_at;
    return true;
  }

  std::optional<SpeechTime> element() {
    if (!take('{')) return std::nullopt;
    Slot start;
    Slot end;
    if (!take('}')) {
      do {
        skip_space();
        std::string_view key;
        bool escaped = false;
        if (!string(key, escaped)) return std::nullopt;
        std::string decoded;
        if (escaped) {
          core::unescape_json_string(key, decoded);
          key = decoded;
        }
        Slot* slot = key == "timestamp" ? &start : key == "endTimestamp" ? &end : nullptr;
        if (!take(':') || !(slot ? time(*slot) : value())) return std::nullopt;
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    if (start.field == Field::Other || end.field == Field::Other) return std::nullopt;
    return SpeechTime{time_of(start), time_of(end)};
  }

  static std::optional<double> time_of(const Slot& slot) {
    return slot.field == Field::Number ? std::optional(slot.value) : std::nullopt;
  }

  bool time(Slot& slot) {
    skip_space();
    if (m_at != m_end && (*m_at == '-' || is_digit(*m_at))) {
      slot.field = Field::Number;
      return number(&slot.value);
    }
    if (m_end - m_at >= 4 && std::string_view(m_at, 4) == "null") {
      slot.field = Field::Null;
      m_at += 4;
      return true;
    }
    slot.field = Field::Other;
    return value();
  }

  // Any value, nested ones included, checked and passed over; `m_closers` holds the brackets
  // still open.
  bool value() {
    const std::size_t floor = m_closers.size();
    while (true) {
      skip_space();
      if (m_at == m_end) return false;
      const char c = *m_at;
      if (c == '{' || c == '[') {
        ++m_at;
        if (take(c == '{' ? '}' : ']')) {
          if (!after_value(floor)) return false;
        } else {
          m_closers.push_back(c == '{' ? '}' : ']');
          if (c == '{' && !member_name()) return false;
          continue;
        }
      } else if (!scalar() || !after_value(floor)) {
        return false;
      }
      if (m_closers.size() == floor) return true;
    }
  }

  // After a value inside open brackets: close as many as close here, and stand before the next
  // value (past its member's name in an object). True with nothing left open above `floor`.
  bool after_value(std::size_t floor) {
    while (m_closers.size() > floor) {
      if (take(',')) return m_closers.back() != '}' || member_name();
      if (!take(m_closers.back())) return false;
      m_closers.pop_back();
    }
    return true;
  }

  bool member_name() {
    skip_space();
    return string() && take(':');
  }

  bool scalar() {
    const char c = *m_at;
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number(nullptr);
    for (std::string_view literal : {"true", "false", "null"}) {
      if (c == literal.front()) {
        if (m_end - m_at < static_cast<std::ptrdiff_t>(literal.size()) || std::string_view(m_at, literal.size()) != literal) {
          return false;
        }
        m_at += literal.size();
        return true;
      }
    }
    return false;
  }

  // A number by the JSON grammar; its value in `value` when asked, else only whether it is
  // finite (a number without an exponent and of fewer than 300 characters always is).
  bool number(double* value) {
    const char* first = m_at;
    if (*m_at == '-') ++m_at;
    if (m_at == m_end || !is_digit(*m_at)) return false;
    if (*m_at++ != '0') {
      while (m_at != m_end && is_digit(*m_at)) ++m_at;
    }
    bool integer = true;
    bool exponent = false;
    if (m_at != m_end && *m_at == '.') {
      integer = false;
      if (++m_at == m_end || !is_digit(*m_at)) return false;
      while (m_at != m_end && is_digit(*m_at)) ++m_at;
    }
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
      integer = false;
      exponent = true;
      if (++m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
      if (m_at == m_end || !is_digit(*m_at)) return false;
      while (m_at != m_end && is_digit(*m_at)) ++m_at;
    }
    const std::string_view token(first, m_at - first);
    if (!value && !exponent && token.size() < 300) return true;
    const double read = number_value(token, integer);
    if (value) *value = read;
    return std::isfinite(read);
  }

  // A string at its opening quote, checked and passed over: `body` is the text between its
  // quotes as written, and `escaped` tells whether it holds an escape (its text then differs
  // from its bytes).
  bool string(std::string_view& body, bool& escaped) {
    if (m_at == m_end || *m_at != '"') return false;
    const char* start = ++m_at;
    if (!core::skip_json_string<core::Utf8Check::Needed>(m_at, m_end, escaped)) return false;
    body = std::string_view(start, m_at - 1);
    return true;
  }

  bool string() {
    std::string_view body;
    bool escaped = false;
    return string(body, escaped);
  }

  const char* m_at;
  const char* m_end;
  std::vector<char> m_closers;
};

}  // namespace

std::vector<SpeechTime> read_speech_times_text(const std::string& text) { return SpeechTimesScanner(text).read(); }

}  // namespace quorvil::session_calendar
