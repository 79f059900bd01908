#include "storage/transcript_scanner.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/json_string_scan.h"

namespace quorvil::storage {
namespace {

// Ok and Bad are final answers; Unsure sends the text to the full parser.
enum class Scan { Ok, Bad, Unsure };

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxKeys = 32;

template <class Test>
constexpr std::array<bool, 256> byte_table(Test test) {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = test(c);
  return table;
}

constexpr auto kSpaceBytes = byte_table([](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });

constexpr std::uint64_t kSpaces = 0x2020202020202020;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool starts_number(char c) { return c == '-' || is_digit(c); }

// The fields of a line; Other (0) for every other key.
enum class Field {
  Other,
  Id,
  Timestamp,
  Text,
  SourceCaptureRunId,
  Speaker,
  EndTimestamp,
  IsFinal,
  Confidence,
  SourceAudioFrames,
  SpeakerIdentity
};

// Whether `key`, known to have the name's length, is the name.
template <std::size_t N>
bool is(std::string_view key, const char (&name)[N]) {
  return std::memcmp(key.data(), name, N - 1) == 0;
}

Field field_of(std::string_view key) {
  switch (key.size()) {
    case 2: return is(key, "id") ? Field::Id : Field::Other;
    case 4: return is(key, "text") ? Field::Text : Field::Other;
    case 7: return is(key, "speaker") ? Field::Speaker : is(key, "isFinal") ? Field::IsFinal : Field::Other;
    case 9: return is(key, "timestamp") ? Field::Timestamp : Field::Other;
    case 10: return is(key, "confidence") ? Field::Confidence : Field::Other;
    case 12: return is(key, "endTimestamp") ? Field::EndTimestamp : Field::Other;
    case 15: return is(key, "speakerIdentity") ? Field::SpeakerIdentity : Field::Other;
    case 17: return is(key, "sourceAudioFrames") ? Field::SourceAudioFrames : Field::Other;
    case 18: return is(key, "sourceCaptureRunId") ? Field::SourceCaptureRunId : Field::Other;
    default: return Field::Other;
  }
}

#define QV_SCAN(expr)                                  \
  do {                                                 \
    Scan scan_result_ = (expr);                        \
    if (scan_result_ != Scan::Ok) return scan_result_; \
  } while (0)

// Reads each value it checks into the records when `Build`, and only checks otherwise (the
// record pointers are then null and never used).
template <bool Build>
class TranscriptScanner {
 public:
  explicit TranscriptScanner(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

  // `out` receives the lines when `Build`.
  Scan lines(std::size_t& count, std::vector<TranscriptLine>* out = nullptr) {
    if (left() >= 3 && std::memcmp(m_at, "\xEF\xBB\xBF", 3) == 0) m_at += 3;  // the parser skips a byte order mark
    if (!take('[')) return Scan::Bad;
    count = 0;
    if (!take(']')) {
      do {
        TranscriptLine* line_out = nullptr;
        if constexpr (Build) line_out = &out->emplace_back();
        QV_SCAN(line(line_out));
        ++count;
      } while (take(','));
      if (!take(']')) return Scan::Bad;
    }
    // The parser reads a NUL byte as the end of the text and ignores what follows it.
    return peek() == '\0' ? Scan::Ok : Scan::Bad;
  }

 private:
  std::size_t left() const { return static_cast<std::size_t>(m_end - m_at); }

  // The helpers every token passes through are inlined whatever the size of the translation
  // unit the build puts this file in.

  // The byte after white space, NUL at the end of the text (no token starts with NUL).
  [[gnu::always_inline]] char peek() {
    if (m_at != m_end && static_cast<unsigned char>(*m_at) > ' ') return *m_at;  // most tokens follow directly
    return skip_space();
  }

  char skip_space() {
    // As this program writes its files: a line break and the indentation, or one space.
    if constexpr (std::endian::native == std::endian::little) {
      if (left() > 9 && *m_at == '\n') {  // the text goes on after the nine bytes looked at
        std::uint64_t word;
        std::memcpy(&word, m_at + 1, sizeof word);
        const std::uint64_t not_spaces = word ^ kSpaces;
        m_at += 1 + (not_spaces ? std::countr_zero(not_spaces) / 8 : 8);
        if (static_cast<unsigned char>(*m_at) > ' ') return *m_at;
      }
    }
    if (m_at != m_end && *m_at == ' ') {
      ++m_at;
      if (m_at != m_end && static_cast<unsigned char>(*m_at) > ' ') return *m_at;
    }
    while (m_at != m_end && kSpaceBytes[static_cast<unsigned char>(*m_at)]) ++m_at;
    return m_at == m_end ? '\0' : *m_at;
  }

  // Skips white space, then consumes `c` when it comes next.
  [[gnu::always_inline]] bool take(char c) {
    if (peek() != c) return false;
    ++m_at;
    return true;
  }

  // At the opening quote; `body` is the text between the quotes as written.
  [[gnu::always_inline]] Scan string(std::string_view& body, bool& escaped) {
    const char* start = ++m_at;
    escaped = false;
    if (!core::skip_json_string<core::Utf8Check::Done>(m_at, m_end, escaped)) return Scan::Bad;
    body = std::string_view(start, m_at - 1);
    return Scan::Ok;
  }

  [[gnu::always_inline]] Scan string() {
    std::string_view body;
    bool escaped = false;
    return string(body, escaped);
  }

  bool digits() {
    const char* start = m_at;
    while (m_at != m_end && is_digit(*m_at)) ++m_at;
    return m_at != start;
  }

  // At a number; `fits_unsigned` when the parser reads it as an integer of at least 0 (a
  // negative zero included) that an unsigned 64-bit value holds.
  Scan number(bool* fits_unsigned = nullptr) {
    const char* start = m_at;
    const bool negative = *m_at == '-';
    if (negative) ++m_at;
    const char* integer_start = m_at;
    if (m_at != m_end && *m_at == '0') {
      ++m_at;
    } else if (!digits()) {
      return Scan::Bad;
    }
    const std::string_view integer(integer_start, m_at);
    bool whole = true;
    if (m_at != m_end && *m_at == '.') {
      ++m_at;
      if (!digits()) return Scan::Bad;
      whole = false;
    }
    bool exponent = false;
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
      exponent = true;
      ++m_at;
      if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
      if (!digits()) return Scan::Bad;
      whole = false;
    }
    // Below 10^18, any whole number is an integer the parser keeps.
    const bool short_whole = whole && integer.size() < 19;
    if (fits_unsigned) {
      *fits_unsigned = short_whole ? !negative || integer == "0"
                                   : whole && !negative && at_most(integer, UINT64_MAX);
    }
    if (short_whole) return Scan::Ok;
    // The parser reads any other number as a double and refuses one too large for it.
    const bool integer_kept = whole && at_most(integer, negative ? std::uint64_t{1} << 63 : UINT64_MAX);
    // Without an exponent, fewer than 300 integer digits always fit (confidences need no reading).
    if (integer_kept || (!exponent && integer.size() < 300)) return Scan::Ok;
    return finite_double(std::string_view(start, m_at));
  }

  static bool at_most(std::string_view decimal, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (char c : decimal) {
      std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (value > (limit - digit) / 10) return false;
      value = value * 10 + digit;
    }
    return true;
  }

  // False for a number too long to be read here.
  static bool read_double(std::string_view number, double& value) {
    std::array<char, 128> buffer{};
    if (number.size() >= buffer.size()) return false;
    std::copy(number.begin(), number.end(), buffer.begin());
    // Read as in the "C" locale, whatever the process's: JSON's decimal point is '.'.
    static const locale_t c_numbers = ::newlocale(LC_ALL_MASK, "C", nullptr);
    value = ::strtod_l(buffer.data(), nullptr, c_numbers);
    return true;
  }

  static Scan finite_double(std::string_view number) {
    double value = 0;
    if (!read_double(number, value)) return Scan::Unsure;
    return std::isfinite(value) ? Scan::Ok : Scan::Bad;
  }

  // At 't', 'f' or 'n'.
  Scan literal() {
    std::string_view word = *m_at == 't' ? "true" : *m_at == 'f' ? "false" : "null";
    if (left() < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0) return Scan::Bad;
    m_at += word.size();
    return Scan::Ok;
  }

  // Any JSON value; its objects must not repeat a key.
  Scan value(int depth) {
    const char c = peek();
    if (c == '"') return string();
    if (starts_number(c)) return number();
    if (c == 't' || c == 'f' || c == 'n') return literal();
    if (c == '{') return members(depth, [this, depth](std::string_view) { return value(depth + 1); });
    if (c != '[') return Scan::Bad;
    if (depth >= kMaxDepth) return Scan::Unsure;
    ++m_at;
    if (take(']')) return Scan::Ok;
    do {
      QV_SCAN(value(depth + 1));
    } while (take(','));
    return take(']') ? Scan::Ok : Scan::Bad;
  }

  // At '{': every member's key is checked for repetition, then `member(key)` consumes its value.
  // `name_field(key)` names a key's field, Field::Other when it has none; two keys of one
  // field are one key given twice.
  template <class NameField, class Member>
  Scan members(int depth, NameField&& name_field, Member&& member) {
    if (depth >= kMaxDepth) return Scan::Unsure;
    ++m_at;
    if (take('}')) return Scan::Ok;
    std::uint32_t fields_seen = 0;
    // Left uninitialised: clearing it would cost more than the object's keys.
    struct Key {
      const char* data;
      std::size_t size;
    } others[kMaxKeys];
    std::size_t key_count = 0, other_count = 0;
    do {
      if (peek() != '"') return Scan::Bad;
      std::string_view key;
      bool escaped = false;
      QV_SCAN(string(key, escaped));
      if (escaped || key_count++ == kMaxKeys) return Scan::Unsure;
      const Field field = name_field(key);
      if (field != Field::Other) {
        const std::uint32_t bit = std::uint32_t{1} << static_cast<int>(field);
        if (fields_seen & bit) return Scan::Bad;
        fields_seen |= bit;
      } else {
        for (std::size_t i = 0; i < other_count; ++i) {
          if (others[i].size == key.size() && std::memcmp(others[i].data, key.data(), key.size()) == 0) {
            return Scan::Bad;
          }
        }
        others[other_count++] = {key.data(), key.size()};
      }
      if (!take(':')) return Scan::Bad;
      QV_SCAN(member(key, field));
    } while (take(','));
    return take('}') ? Scan::Ok : Scan::Bad;
  }

  template <class Member>
  Scan members(int depth, Member&& member) {
    return members(depth, [](std::string_view) { return Field::Other; },
                   [&member](std::string_view key, Field) { return member(key); });
  }

  Scan typed_string(std::string* out = nullptr) {
    if (peek() != '"') return Scan::Bad;
    std::string_view body;
    bool escaped = false;
    QV_SCAN(string(body, escaped));
    if constexpr (Build) {
      if (escaped) {
        core::unescape_json_string(body, *out);
      } else {
        out->assign(body);
      }
    }
    return Scan::Ok;
  }

  Scan typed_unsigned(std::uint64_t* out = nullptr) {
    if (!starts_number(peek())) return Scan::Bad;
    const char* start = m_at;
    bool fits = false;
    QV_SCAN(number(&fits));
    if (!fits) return Scan::Bad;
    if constexpr (Build) {
      if (*start == '-') ++start;  // only a negative zero fits
      std::from_chars(start, m_at, *out);
    }
    return Scan::Ok;
  }

  Scan typed_boolean(bool* out = nullptr) {
    const char c = peek();
    if (c != 't' && c != 'f') return Scan::Bad;
    if constexpr (Build) *out = c == 't';
    return literal();
  }

  // A number read as the parser reads it: an integer when 64 bits hold it, a double
  // otherwise; the confidence is that value as a float.
  Scan confidence(std::optional<float>* out = nullptr) {
    if (!starts_number(peek())) return Scan::Bad;
    const char* start = m_at;
    QV_SCAN(number());
    if constexpr (Build) {
      const std::string_view token(start, m_at);
      double value = 0;
      std::int64_t negative = 0;
      std::uint64_t positive = 0;
      const bool whole = token.find_first_of(".eE") == std::string_view::npos;
      if (whole && *start == '-' && std::from_chars(start, m_at, negative).ec == std::errc()) {
        value = static_cast<double>(negative);
      } else if (whole && *start != '-' && std::from_chars(start, m_at, positive).ec == std::errc()) {
        value = static_cast<double>(positive);
      } else if (!read_double(token, value)) {
        return Scan::Unsure;
      }
      out->emplace(static_cast<float>(value));
    }
    return Scan::Ok;
  }

  Scan audio_frames(int depth, std::optional<AudioFrameRange>* out) {
    if (peek() != '{') return Scan::Bad;
    bool first = false, end = false;
    AudioFrameRange range;
    QV_SCAN(members(depth, [&](std::string_view key) {
      if (key == "first") {
        first = true;
        return typed_unsigned(&range.first);
      }
      if (key == "end") {
        end = true;
        return typed_unsigned(&range.end);
      }
      return Scan::Bad;
    }));
    if (!first || !end) return Scan::Bad;
    if constexpr (Build) *out = range;
    return Scan::Ok;
  }

  Scan speaker_identity(int depth, std::optional<SpeakerIdentity>* out) {
    if (peek() != '{') return Scan::Bad;
    bool attempt = false, speaker = false;
    SpeakerIdentity identity;
    QV_SCAN(members(depth, [&](std::string_view key) {
      if (key == "attemptId") {
        attempt = true;
        return typed_string(&identity.attempt_id);
      }
      if (key == "providerSpeakerId") {
        speaker = true;
        return typed_string(&identity.provider_speaker_id);
      }
      return value(depth + 1);
    }));
    if (!attempt || !speaker) return Scan::Bad;
    if constexpr (Build) *out = std::move(identity);
    return Scan::Ok;
  }

  // Where a field's value goes: a member of the line, an optional one made present first.
  template <class T>
  static T* into(T& member) {
    return &member;
  }
  template <class T>
  static T* into(std::optional<T>& member) {
    return &member.emplace();
  }

  // One element of the array: an object with the fields transcript_line_from_json requires.
  // `out` is the record to fill when `Build`.
  Scan line(TranscriptLine* out) {
    constexpr int depth = 1;
    if (peek() != '{') return Scan::Bad;
    bool id = false, timestamp = false, text = false;
    // The member of the record a field reads into; none when only checking.
    auto to = [=](auto member) {
      using Target = decltype(into(out->*member));
      if constexpr (Build) return into(out->*member);
      else return Target{nullptr};
    };
    QV_SCAN(members(depth, field_of, [&](std::string_view, Field field) {
      const bool required = field == Field::Id || field == Field::Timestamp || field == Field::Text;
      if (!required && peek() == 'n') return literal();  // a null optional field is absent
      switch (field) {
        case Field::Id: id = true; return typed_string(to(&TranscriptLine::id));
        case Field::Timestamp: timestamp = true; return typed_unsigned(to(&TranscriptLine::timestamp));
        case Field::Text: text = true; return typed_string(to(&TranscriptLine::text));
        case Field::SourceCaptureRunId: return typed_string(to(&TranscriptLine::source_capture_run_id));
        case Field::Speaker: return typed_string(to(&TranscriptLine::speaker));
        case Field::EndTimestamp: return typed_unsigned(to(&TranscriptLine::end_timestamp));
        case Field::IsFinal: return typed_boolean(to(&TranscriptLine::is_final));
        case Field::Confidence: return confidence(Build ? &out->confidence : nullptr);
        case Field::SourceAudioFrames: return audio_frames(depth + 1, Build ? &out->source_audio_frames : nullptr);
        case Field::SpeakerIdentity: return speaker_identity(depth + 1, Build ? &out->speaker_identity : nullptr);
        case Field::Other: break;
      }
      return value(depth + 1);
    }));
    return id && timestamp && text ? Scan::Ok : Scan::Bad;
  }

  const char* m_at;
  const char* const m_end;
};

#undef QV_SCAN

}  // namespace

std::optional<std::size_t> scan_transcript_line_count(std::string_view text) {
  std::size_t lines = 0;
  switch (TranscriptScanner<false>(text).lines(lines)) {
    case Scan::Ok: return lines;
    case Scan::Bad: return 0;
    case Scan::Unsure: break;
  }
  return std::nullopt;
}

std::optional<std::vector<TranscriptLine>> scan_transcript_lines(std::string_view text) {
  // Counted first, so that the lines are built in place once instead of moved each time the
  // list grows (a long meeting's list is megabytes).
  std::size_t count = 0;
  if (TranscriptScanner<false>(text).lines(count) != Scan::Ok) return std::nullopt;
  std::vector<TranscriptLine> lines;
  lines.reserve(count);
  if (TranscriptScanner<true>(text).lines(count, &lines) != Scan::Ok) return std::nullopt;
  return lines;
}

}  // namespace quorvil::storage
