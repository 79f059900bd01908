#include "session_calendar/speech_times_reader.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace quorvil::session_calendar {
namespace {

// How a byte inside a string is read: as itself, as the end, as an escape, refused (a control
// character, or a byte that starts no UTF-8 sequence), or as the first byte of a sequence of
// two to four bytes whose second byte lies in the range its first one allows.
enum ByteClass : std::uint8_t { Plain, Quote, Escape, Refused, Lead2, LeadE0, Lead3, LeadED, LeadF0, Lead4, LeadF4 };

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    std::uint8_t c = Refused;
    if (b >= 0x20 && b < 0x80) c = Plain;
    if (b >= 0xC2 && b <= 0xDF) c = Lead2;
    if (b >= 0xE1 && b <= 0xEF) c = Lead3;
    if (b >= 0xF1 && b <= 0xF3) c = Lead4;
    classes[static_cast<std::size_t>(b)] = c;
  }
  classes['"'] = Quote;
  classes['\\'] = Escape;
  classes[0xE0] = LeadE0;
  classes[0xED] = LeadED;
  classes[0xF0] = LeadF0;
  classes[0xF4] = LeadF4;
  return classes;
}();

// Whether none of eight bytes ends a run of plain string bytes: no quote, backslash, control
// character or byte of 0x80 and above (the tests for a byte below a bound and for a zero byte
// are exact for the word as a whole).
bool all_plain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_below = [](std::uint64_t x, std::uint64_t bound) { return (x - kOnes * bound) & ~x & kHighs; };
  return (has_below(word, 0x20) | has_below(word ^ (kOnes * '"'), 1) | has_below(word ^ (kOnes * '\\'), 1) |
          (word & kHighs)) == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
        bool escaped = false;
        const char* name = m_at;
        if (!string(escaped)) return std::nullopt;
        const std::string decoded = escaped ? decode(name) : std::string();
        const std::string_view key = escaped ? std::string_view(decoded) : std::string_view(name + 1, m_at - name - 2);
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
    bool escaped = false;
    return string(escaped) && take(':');
  }

  bool scalar() {
    const char c = *m_at;
    if (c == '"') {
      bool escaped = false;
      return string(escaped);
    }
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

  // A string at its opening quote, checked and passed over; `escaped` tells whether it holds an
  // escape (its text then differs from its bytes).
  bool string(bool& escaped) {
    if (m_at == m_end || *m_at != '"') return false;
    ++m_at;
    while (true) {
      std::uint64_t word = 0;
      while (m_end - m_at >= 8 && (std::memcpy(&word, m_at, 8), all_plain(word))) m_at += 8;
      while (m_at != m_end && kByteClasses[static_cast<unsigned char>(*m_at)] == Plain) ++m_at;
      if (m_at == m_end) return false;
      switch (kByteClasses[static_cast<unsigned char>(*m_at++)]) {
        case Quote:
          return true;
        case Escape:
          escaped = true;
          if (!escape()) return false;
          break;
        case Lead2:
          if (!continued(0x80, 0xBF, 0)) return false;
          break;
        case LeadE0:
          if (!continued(0xA0, 0xBF, 1)) return false;
          break;
        case Lead3:
          if (!continued(0x80, 0xBF, 1)) return false;
          break;
        case LeadED:
          if (!continued(0x80, 0x9F, 1)) return false;
          break;
        case LeadF0:
          if (!continued(0x90, 0xBF, 2)) return false;
          break;
        case Lead4:
          if (!continued(0x80, 0xBF, 2)) return false;
          break;
        case LeadF4:
          if (!continued(0x80, 0x8F, 2)) return false;
          break;
        default:
          return false;
      }
    }
  }

  // The second byte of a sequence in [low, high], then `more` bytes in 80..BF.
  bool continued(unsigned char low, unsigned char high, int more) {
    if (m_at == m_end) return false;
    const auto second = static_cast<unsigned char>(*m_at++);
    if (second < low || second > high) return false;
    for (int i = 0; i < more; ++i) {
      if (m_at == m_end || (static_cast<unsigned char>(*m_at) & 0xC0) != 0x80) return false;
      ++m_at;
    }
    return true;
  }

  // An escape after its backslash: a high surrogate must be followed by the escape of a low
  // one, and a low one never stands alone.
  bool escape() {
    if (m_at == m_end) return false;
    const char c = *m_at++;
    if (c != 'u') return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
    const int unit = code_unit();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') return false;
    m_at += 2;
    const int low = code_unit();
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  int code_unit() {
    if (m_end - m_at < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(*m_at++);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The text of a checked string from its opening quote: only a name compared with the two
  // times' keys is ever decoded, and only when it holds an escape.
  static std::string decode(const char* at) {
    std::string text;
    ++at;
    while (*at != '"') {
      if (*at != '\\') {
        text += *at++;
        continue;
      }
      const char c = at[1];
      at += 2;
      if (c != 'u') {
        constexpr std::string_view kFrom = "\"\\/bfnrt";
        constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        text += kTo[kFrom.find(c)];
        continue;
      }
      const auto unit = [&at] {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) value = value * 16 + static_cast<unsigned>(hex_value(*at++));
        return value;
      };
      unsigned point = unit();
      if (point >= 0xD800 && point <= 0xDBFF) {
        at += 2;
        point = 0x10000 + ((point - 0xD800) << 10) + (unit() - 0xDC00);
      }
      append_utf8(text, point);
    }
    return text;
  }

  static void append_utf8(std::string& text, unsigned point) {
    const auto byte = [&text](unsigned value) { text += static_cast<char>(value); };
    if (point < 0x80) {
      byte(point);
    } else if (point < 0x800) {
      byte(0xC0 | point >> 6);
      byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      byte(0xE0 | point >> 12);
      byte(0x80 | (point >> 6 & 0x3F));
      byte(0x80 | (point & 0x3F));
    } else {
      byte(0xF0 | point >> 18);
      byte(0x80 | (point >> 12 & 0x3F));
      byte(0x80 | (point >> 6 & 0x3F));
      byte(0x80 | (point & 0x3F));
    }
  }

  const char* m_at;
  const char* m_end;
  std::vector<char> m_closers;
};

}  // namespace

std::vector<SpeechTime> read_speech_times_text(const std::string& text) { return SpeechTimesScanner(text).read(); }

}  // namespace quorvil::session_calendar
