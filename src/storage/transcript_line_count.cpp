/*
 * Counts the lines of a transcript text in one pass, building neither records nor a JSON tree
 * unless it has to. The scanner walks the text by recursive descent with a single position, m_pos,
 * which each step moves past what it accepts, so the steps must run in text order. It applies the
 * field rules of transcript_line_from_json as it goes. Where it reaches one of its own limits it
 * answers Unsure, and count_valid_transcript_lines then runs the full parser.
 */
#include "storage/transcript_line_count.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "storage/transcript_line.h"

namespace quorvil::sessions {
namespace {

// Ok and Bad are final answers; Unsure sends the text to the full parser.
enum class Scan { Ok, Bad, Unsure };

// Reaching a limit gives Unsure, not Bad, so the limits bound the scanner's work without deciding
// the count. The line object is depth 1 and an unknown field's value depth 2: thirty nested arrays
// there are scanned, and a thirty-first hands the text to the full parser.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxKeys = 32;

// Passes Bad and Unsure straight up, so the code after it can rely on m_pos standing just past an
// accepted value.
#define QV_SCAN(expr)                    \
  do {                                   \
    Scan scan_result_ = (expr);          \
    if (scan_result_ != Scan::Ok) return scan_result_; \
  } while (0)

class TranscriptScanner {
 public:
  explicit TranscriptScanner(std::string_view text) : m_text(text) {}

  // `lines` has a meaning only with Ok; otherwise it may hold a partial count. A comma after the
  // last line fails, because line() then finds a bracket where an object must start.
  Scan count(std::size_t& lines) {
    if (m_text.starts_with("\xEF\xBB\xBF")) m_pos = 3;  // the parser skips a leading byte order mark
    if (!take('[')) return Scan::Bad;
    lines = 0;
    if (!take(']')) {
      do {
        QV_SCAN(line());
        ++lines;
      } while (take(','));
      if (!take(']')) return Scan::Bad;
    }
    // The parser reads a NUL byte as the end of the text and ignores what follows it.
    skip_space();
    return m_pos == m_text.size() || m_text[m_pos] == '\0' ? Scan::Ok : Scan::Bad;
  }

 private:
  enum class Kind { String, Number, Object, Array, Boolean, Null, Invalid };

  void skip_space() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++m_pos;
    }
  }

  // Skips white space, then consumes `c` when it comes next.
  bool take(char c) {
    skip_space();
    if (m_pos == m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }

  // Judges by the first character and consumes nothing but white space: `nul` counts as Null here,
  // and literal() refuses it afterwards.
  Kind next_kind() {
    skip_space();
    if (m_pos == m_text.size()) return Kind::Invalid;
    switch (m_text[m_pos]) {
      case '"': return Kind::String;
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case 't':
      case 'f': return Kind::Boolean;
      case 'n': return Kind::Null;
      case '-': return Kind::Number;
      default: return m_text[m_pos] >= '0' && m_text[m_pos] <= '9' ? Kind::Number : Kind::Invalid;
    }
  }

  int hex_quad() {
    if (m_text.size() - m_pos < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = m_text[m_pos++];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  bool escape() {
    if (m_pos == m_text.size()) return false;
    switch (m_text[m_pos++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': break;
      default: return false;
    }
    int unit = hex_quad();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (!m_text.substr(m_pos).starts_with("\\u")) return false;
    m_pos += 2;
    int low = hex_quad();
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  // At the opening quote; `body` is the text between the quotes as written.
  Scan string(std::string_view* body = nullptr, bool* escaped = nullptr) {
    std::size_t start = ++m_pos;
    bool any_escape = false;
    for (;;) {
      if (m_pos == m_text.size()) return Scan::Bad;
      // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and be
      // refused as a control character.
      unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
      if (c == '"') break;
      if (c < 0x20) return Scan::Bad;
      ++m_pos;
      if (c == '\\') {
        any_escape = true;
        if (!escape()) return Scan::Bad;
      }
    }
    // The view points into m_text with its escapes undecoded, which is why `escaped` is reported
    // beside it.
    if (body) *body = m_text.substr(start, m_pos - start);
    if (escaped) *escaped = any_escape;
    ++m_pos;
    return Scan::Ok;
  }

  bool digits() {
    std::size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
    return m_pos > start;
  }

  // At a number; `fits_unsigned` when the parser reads it as an integer of at least 0 (a
  // negative zero included) that an unsigned 64-bit value holds.
  Scan number(bool* fits_unsigned = nullptr) {
    const std::size_t start = m_pos;
    bool negative = m_text[m_pos] == '-';
    if (negative) ++m_pos;
    std::size_t integer_start = m_pos;
    // A leading zero stands alone: in 01 only the 0 is consumed, and the caller fails on the 1
    // that is left.
    if (m_pos < m_text.size() && m_text[m_pos] == '0') {
      ++m_pos;
    } else if (!digits()) {
      return Scan::Bad;
    }
    std::string_view integer = m_text.substr(integer_start, m_pos - integer_start);
    bool whole = true;
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
      ++m_pos;
      if (!digits()) return Scan::Bad;
      whole = false;
    }
    bool exponent = false;
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
      exponent = true;
      ++m_pos;
      if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
      if (!digits()) return Scan::Bad;
      whole = false;
    }
    // 5 and -0 fit; -5, 5.0 and 5e0 do not, in line with read_unsigned, which refuses negative
    // values and doubles. 18446744073709551616 is one too large for an unsigned field, yet it
    // still passes below as a double.
    if (fits_unsigned) *fits_unsigned = whole && (negative ? integer == "0" : at_most(integer, UINT64_MAX));
    // The parser reads any other number as a double and refuses one too large for it.
    const bool integer_kept = whole && at_most(integer, negative ? std::uint64_t{1} << 63 : UINT64_MAX);
    // Without an exponent, fewer than 300 integer digits always fit (confidences need no reading).
    if (integer_kept || (!exponent && integer.size() < 300)) return Scan::Ok;
    return finite_double(m_text.substr(start, m_pos - start));
  }

  static bool at_most(std::string_view decimal, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (char c : decimal) {
      std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      // Tests value * 10 + digit against the limit without overflowing. With limit
      // 18446744073709551615 and value 1844674407370955161, a last digit of 5 passes, since (limit
      // - 5) / 10 equals value; 6 fails, since that quotient is one less.
      if (value > (limit - digit) / 10) return false;
      value = value * 10 + digit;
    }
    return true;
  }

  static Scan finite_double(std::string_view number) {
    std::array<char, 128> buffer{};
    // strtod_l needs a terminated string, which a view is not; the zero-filled buffer supplies the
    // terminator as long as at most 127 characters are copied. Longer numbers go to the full
    // parser.
    if (number.size() >= buffer.size()) return Scan::Unsure;
    std::copy(number.begin(), number.end(), buffer.begin());
    // Read as in the "C" locale, whatever the process's: JSON's decimal point is '.'.
    static const locale_t c_numbers = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // 1e400 becomes infinity and is Bad; 1e-400 underflows to zero, which is finite and passes.
    return std::isfinite(::strtod_l(buffer.data(), nullptr, c_numbers)) ? Scan::Ok : Scan::Bad;
  }

  // What follows the word is not looked at: `truex` succeeds here, and the caller then fails on
  // the x.
  Scan literal() {
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (m_text.substr(m_pos).starts_with(word)) {
        m_pos += word.size();
        return Scan::Ok;
      }
    }
    return Scan::Bad;
  }

  // Any JSON value; its objects must not repeat a key.
  Scan value(int depth) {
    switch (next_kind()) {
      case Kind::String: return string();
      case Kind::Number: return number();
      case Kind::Boolean:
      case Kind::Null: return literal();
      case Kind::Object: return members(depth, [this, depth](std::string_view) { return value(depth + 1); });
      case Kind::Array:
        if (depth >= kMaxDepth) return Scan::Unsure;
        ++m_pos;
        if (take(']')) return Scan::Ok;
        do {
          QV_SCAN(value(depth + 1));
        } while (take(','));
        return take(']') ? Scan::Ok : Scan::Bad;
      case Kind::Invalid: break;
    }
    return Scan::Bad;
  }

  // At '{': every member's key is checked for repetition, then `member(key)` consumes its value.
  template <class Member>
  Scan members(int depth, Member&& member) {
    if (depth >= kMaxDepth) return Scan::Unsure;
    ++m_pos;
    if (take('}')) return Scan::Ok;
    std::array<std::string_view, kMaxKeys> keys;
    std::size_t key_count = 0;
    do {
      if (next_kind() != Kind::String) return Scan::Bad;
      std::string_view key;
      bool escaped = false;
      QV_SCAN(string(&key, &escaped));
      if (escaped || key_count == keys.size()) return Scan::Unsure;
      for (std::size_t i = 0; i < key_count; ++i) {
        if (keys[i] == key) return Scan::Bad;
      }
      keys[key_count++] = key;
      if (!take(':')) return Scan::Bad;
      QV_SCAN(member(key));
    } while (take(','));
    return take('}') ? Scan::Ok : Scan::Bad;
  }

  Scan typed_string() { return next_kind() == Kind::String ? string() : Scan::Bad; }

  Scan typed_unsigned() {
    if (next_kind() != Kind::Number) return Scan::Bad;
    bool fits = false;
    QV_SCAN(number(&fits));
    return fits ? Scan::Ok : Scan::Bad;
  }

  Scan typed_boolean() {
    if (next_kind() != Kind::Boolean) return Scan::Bad;
    return literal();
  }

  // A key other than `first` and `end` is Bad, as in audio_frame_range_from_json, and a null value
  // fails the number check.
  Scan audio_frames(int depth) {
    if (next_kind() != Kind::Object) return Scan::Bad;
    bool first = false, end = false;
    QV_SCAN(members(depth, [&](std::string_view key) {
      if (key == "first") first = true;
      else if (key == "end") end = true;
      else return Scan::Bad;
      return typed_unsigned();
    }));
    return first && end ? Scan::Ok : Scan::Bad;
  }

  Scan speaker_identity(int depth) {
    if (next_kind() != Kind::Object) return Scan::Bad;
    bool attempt = false, speaker = false;
    QV_SCAN(members(depth, [&](std::string_view key) {
      if (key == "attemptId") {
        attempt = true;
        return typed_string();
      }
      if (key == "providerSpeakerId") {
        speaker = true;
        return typed_string();
      }
      // Unknown keys are allowed, but their values are still scanned, since malformed JSON or a
      // repeated key inside them fails the whole text.
      return value(depth + 1);
    }));
    return attempt && speaker ? Scan::Ok : Scan::Bad;
  }

  // One element of the array: an object with the fields transcript_line_from_json requires.
  Scan line() {
    constexpr int depth = 1;
    if (next_kind() != Kind::Object) return Scan::Bad;
    bool id = false, timestamp = false, text = false;
    QV_SCAN(members(depth, [&](std::string_view key) {
      // A null in one of these three goes on to its type check and fails there; for other keys
      // null is accepted before their type is looked at.
      bool required = key == "id" || key == "timestamp" || key == "text";
      if (!required && next_kind() == Kind::Null) return literal();  // a null optional field is absent
      if (key == "id") {
        id = true;
        return typed_string();
      }
      if (key == "timestamp") {
        timestamp = true;
        return typed_unsigned();
      }
      if (key == "text") {
        text = true;
        return typed_string();
      }
      if (key == "sourceCaptureRunId" || key == "speaker") return typed_string();
      if (key == "endTimestamp") return typed_unsigned();
      if (key == "isFinal") return typed_boolean();
      // A sign, a fraction and an exponent are all allowed; a number too large for a double fails.
      if (key == "confidence") return next_kind() == Kind::Number ? number() : Scan::Bad;
      if (key == "sourceAudioFrames") return audio_frames(depth + 1);
      if (key == "speakerIdentity") return speaker_identity(depth + 1);
      return value(depth + 1);
    }));
    return id && timestamp && text ? Scan::Ok : Scan::Bad;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
};

#undef QV_SCAN

}  // namespace

std::size_t count_valid_transcript_lines(std::string_view text) {
  std::size_t lines = 0;
  switch (TranscriptScanner(text).count(lines)) {
    case Scan::Ok: return lines;
    // The same 0 as for an empty array, so the caller cannot tell a failed text from an empty
    // list.
    case Scan::Bad: return 0;
    case Scan::Unsure: break;
  }
  auto parsed = parse_transcript_lines(text);
  return parsed ? parsed->size() : 0;
}

}  // namespace quorvil::sessions
