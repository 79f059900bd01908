/*
 * Reads a chunk's JSON into RawSpan rows by one of two routes. scan_plain_payload walks the text
 * once with PlainScanner and builds no tree; if it gives up, its rows are dropped and
 * parse_general_payload starts again from the first byte with a JSON tree. The plain_ functions
 * and the raw_ functions mirror each other, so a change to a tuple's order, length or number
 * limits has to be made in both, and in the writer in compact_chunk.cpp. Only shape and number
 * width are judged here; the convert_ functions there judge the values.
 */
#include "speaker_evidence/compact_payload.h"

#include <span>

#include "core/json_tree.h"

namespace quorvil::speaker_evidence {
namespace {

using core::JsonNode;

// Upper bounds handed to the number readers. Codes, states and qualities are held to 8 bits
// although their fields are wider: a quality of 256 fails as payload, while 4 passes here and is
// refused by convert_interval.
constexpr std::uint64_t kU8 = 0xff, kU32 = 0xffffffffu, kU64 = ~std::uint64_t{0};

// ---- the single forward scan -------------------------------------------------------------

// Reads only what the archive clock writes: unsigned integers without sign, fraction or
// exponent, null, true, false, and texts of printable ASCII without escapes. Every value it
// reads means the same to the general JSON reader; anything else ends the scan.
class PlainScanner {
 public:
  explicit PlainScanner(std::string_view text) : m_text(text) {}

  // Trailing white space is allowed, but any other text after the closing bracket makes the scan
  // fail.
  bool at_end() {
    skip_space();
    return m_at == m_text.size();
  }
  // Consumes the character only when it matches, so a caller can test for ']' or ',' and go on
  // with something else.
  bool take(char c) {
    skip_space();
    if (m_at == m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  bool literal(std::string_view word) {
    skip_space();
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return ends_token();
  }
  std::optional<std::uint64_t> number(std::uint64_t max) {
    skip_space();
    const std::size_t begin = m_at;
    std::uint64_t value = 0;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
      const auto digit = static_cast<std::uint64_t>(m_text[m_at] - '0');
      // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits and
      // gives the 64-bit maximum; a digit 6 lowers the bound to 1844674407370955160 and ends the
      // scan.
      if (value > (kU64 - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++m_at;
    }
    const std::size_t length = m_at - begin;
    // Zero length covers a sign or a missing number, and the token test stops 1.5 and 1e3 after
    // their first digit. "0" is read, "007" is not.
    if (length == 0 || (length > 1 && m_text[begin] == '0') || !ends_token() || value > max) return std::nullopt;
    return value;
  }
  std::optional<std::string> text() {
    if (!take('"')) return std::nullopt;
    const std::size_t begin = m_at;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      if (c == '"') {
        // With escapes excluded, the bytes between the quotes are the text itself and can be
        // copied as they stand.
        std::string out(m_text.substr(begin, m_at - begin));
        ++m_at;
        return out;
      }
      // Bytes from 0x80 up are refused whether char is signed or not: they are negative and below
      // 0x20, or above 0x7e.
      if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
      ++m_at;
    }
    return std::nullopt;
  }

 private:
  void skip_space() {
    while (m_at < m_text.size() &&
           (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
      ++m_at;
    }
  }
  // A number or word ends where a delimiter, white space or the text's end follows.
  bool ends_token() const {
    if (m_at == m_text.size()) return true;
    const char c = m_text[m_at];
    // Braces and colons are absent because the payload holds arrays but no objects.
    return c == ',' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  std::string_view m_text;
  // Stays at or below the text's size, which keeps the substr call in literal() from throwing.
  std::size_t m_at = 0;
};

// `[a, b, ...]` of exactly `count` elements, each read by `element(index)`.
template <class Element>
bool plain_tuple(PlainScanner& in, std::size_t count, Element element) {
  // A wrong length shows at the separators: for a count of 3, "[1,0]" fails at the second comma
  // and "[1,0,null,4]" at the closing bracket.
  if (!in.take('[')) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !in.take(',')) return false;
    if (!element(i)) return false;
  }
  return in.take(']');
}

// `[...]` of any length.
template <class Element>
bool plain_list(PlainScanner& in, Element element) {
  if (!in.take('[')) return false;
  // The empty list is settled first because the loop below demands an element each time round;
  // that is also why a trailing comma, as in "[1,]", fails.
  if (in.take(']')) return true;
  do {
    if (!element()) return false;
  } while (in.take(','));
  return in.take(']');
}

// The cast is lossless only while `max` fits in T, so a 32-bit field must be passed kU32 or less.
// `out` is left alone on failure.
template <class T>
bool plain_number(PlainScanner& in, T& out, std::uint64_t max) {
  auto value = in.number(max);
  if (!value) return false;
  out = static_cast<T>(*value);
  return true;
}

// Places are code, samples and power bits, in the order put_input writes them.
bool plain_input(PlainScanner& in, RawInput& out) {
  return plain_tuple(in, 3, [&](std::size_t i) {
    if (i == 0) return plain_number(in, out.code, kU8);
    if (i == 1) return plain_number(in, out.samples, kU32);
    if (in.literal("null")) return true;
    out.power_bits.emplace();
    return plain_number(in, *out.power_bits, kU64);
  });
}

bool plain_facts(PlainScanner& in, RawFacts& out) {
  return plain_tuple(in, 4, [&](std::size_t i) {
    if (i == 0) return plain_number(in, out.window_frames, kU32);
    if (i == 1) {
      out.aec_active = in.literal("true");
      return out.aec_active || in.literal("false");
    }
    if (i == 2) return plain_number(in, out.state, kU8);
    return plain_list(in, [&] {
      // The reference holds while this window is read, since nothing else is appended to the list
      // until the tuple ends.
      RawWindow& window = out.windows.emplace_back();
      return plain_tuple(in, 4, [&](std::size_t w) {
        if (w == 0) return plain_number(in, window.first_frame, kU64);
        if (w == 1) return plain_number(in, window.frames, kU32);
        return plain_input(in, w == 2 ? window.microphone : window.loopback);
      });
    });
  });
}

bool plain_interval(PlainScanner& in, std::optional<RawInterval>& out) {
  if (in.literal("null")) return true;
  // Filled in place, so a failure can leave half an interval behind; that does no harm because the
  // whole scan result is then discarded.
  RawInterval& interval = out.emplace();
  return plain_tuple(in, 4, [&](std::size_t i) {
    if (i == 0) return plain_number(in, interval.epoch, kU64);
    if (i == 1) return plain_number(in, interval.quality, kU8);
    return plain_number(in, i == 2 ? interval.start : interval.end, kU64);
  });
}

// The six places follow put_span: first frame, frames, microphone, loopback, texts, facts.
bool plain_span(PlainScanner& in, RawSpan& out) {
  return plain_tuple(in, 6, [&](std::size_t i) {
    switch (i) {
      case 0: return plain_number(in, out.first_frame, kU64);
      case 1: return plain_number(in, out.frames, kU64);
      case 2: return plain_interval(in, out.microphone);
      case 3: return plain_interval(in, out.loopback);
      case 4:
        return plain_list(in, [&] {
          auto token = in.text();
          if (token) out.uncertainty.push_back(std::move(*token));
          return token.has_value();
        });
      default:
        if (in.literal("null")) return true;
        return plain_facts(in, out.facts.emplace());
    }
  });
}

// ---- the general JSON reader -------------------------------------------------------------

std::optional<std::span<const JsonNode>> tuple(const JsonNode& node, std::size_t size) {
  // The span returned points into the node's own elements, so the node must outlive it. Checking
  // the exact size here is what makes the fixed indexes in the callers valid.
  if (node.kind != JsonNode::Kind::Array || node.elements.size() != size) return std::nullopt;
  return std::span<const JsonNode>(node.elements);
}

// Applies the same bounds as the scan, so both routes accept the same range for a field.
std::optional<std::uint64_t> unsigned_of(const JsonNode& node, std::uint64_t max) {
  if (node.kind != JsonNode::Kind::Unsigned || node.unsigned_value > max) return std::nullopt;
  return node.unsigned_value;
}

std::optional<RawInput> raw_input(const JsonNode& node) {
  auto t = tuple(node, 3);
  if (!t) return std::nullopt;
  auto code = unsigned_of((*t)[0], kU8);
  auto samples = unsigned_of((*t)[1], kU32);
  if (!code || !samples) return std::nullopt;
  RawInput out{*code, static_cast<std::uint32_t>(*samples), std::nullopt};
  if ((*t)[2].kind != JsonNode::Kind::Null) {
    auto bits = unsigned_of((*t)[2], kU64);
    if (!bits) return std::nullopt;
    out.power_bits = *bits;
  }
  return out;
}

std::optional<RawFacts> raw_facts(const JsonNode& node) {
  auto t = tuple(node, 4);
  if (!t) return std::nullopt;
  auto frames = unsigned_of((*t)[0], kU32);
  auto state = unsigned_of((*t)[2], kU8);
  // The kinds are settled before anything is taken from the nodes, as `boolean` and `elements` are
  // meaningful only for a matching kind.
  if (!frames || (*t)[1].kind != JsonNode::Kind::Boolean || !state || (*t)[3].kind != JsonNode::Kind::Array) {
    return std::nullopt;
  }
  RawFacts out{static_cast<std::uint32_t>(*frames), (*t)[1].boolean, *state, {}};
  for (const auto& element : (*t)[3].elements) {
    auto w = tuple(element, 4);
    if (!w) return std::nullopt;
    auto first = unsigned_of((*w)[0], kU64);
    auto count = unsigned_of((*w)[1], kU32);
    auto mic = raw_input((*w)[2]);
    auto loop = raw_input((*w)[3]);
    if (!first || !count || !mic || !loop) return std::nullopt;
    out.windows.push_back({*first, static_cast<std::uint32_t>(*count), *mic, *loop});
  }
  return out;
}

// The outer optional is empty for a malformed node, the inner one for a null side. The null case
// therefore returns a typed empty interval, since a bare nullopt would mean failure.
std::optional<std::optional<RawInterval>> raw_interval(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::optional<RawInterval>{};
  auto t = tuple(node, 4);
  if (!t) return std::nullopt;
  auto epoch = unsigned_of((*t)[0], kU64);
  auto quality = unsigned_of((*t)[1], kU8);
  auto start = unsigned_of((*t)[2], kU64);
  auto end = unsigned_of((*t)[3], kU64);
  if (!epoch || !quality || !start || !end) return std::nullopt;
  return std::optional<RawInterval>(RawInterval{*epoch, *quality, *start, *end});
}

std::optional<RawSpan> raw_span(const JsonNode& node) {
  auto t = tuple(node, 6);
  if (!t) return std::nullopt;
  auto first = unsigned_of((*t)[0], kU64);
  auto frames = unsigned_of((*t)[1], kU64);
  auto mic = raw_interval((*t)[2]);
  auto loop = raw_interval((*t)[3]);
  if (!first || !frames || !mic || !loop || (*t)[4].kind != JsonNode::Kind::Array) return std::nullopt;
  RawSpan out{*first, *frames, *mic, *loop, {}, std::nullopt};
  for (const auto& token : (*t)[4].elements) {
    if (token.kind != JsonNode::Kind::String) return std::nullopt;
    // The tree reader may deliver texts with any characters here; convert_span checks them later.
    out.uncertainty.push_back(token.text);
  }
  if ((*t)[5].kind != JsonNode::Kind::Null) {
    auto facts = raw_facts((*t)[5]);
    if (!facts) return std::nullopt;
    out.facts = std::move(*facts);
  }
  return out;
}

}  // namespace

namespace detail {

std::optional<std::vector<RawSpan>> scan_plain_payload(std::string_view payload, std::size_t keep) {
  PlainScanner in(payload);
  std::vector<RawSpan> rows;
  RawSpan checked;
  const bool read = plain_list(in, [&] {
    if (rows.size() < keep) return plain_span(in, rows.emplace_back());
    // plain_span appends to the texts and windows it is given, so the scratch row is emptied each
    // time; otherwise they would pile up over the surplus rows. With `keep` at 257, a payload of
    // 300 rows passes 43 through it.
    checked = RawSpan{};
    return plain_span(in, checked);
  });
  // An incomplete read returns none, not the rows gathered so far, so the caller can start over
  // with the other reader.
  if (!read || !in.at_end()) return std::nullopt;
  return rows;
}

std::optional<std::vector<RawSpan>> parse_general_payload(std::string_view payload, std::size_t keep) {
  auto root = core::parse_json_tree(payload);
  if (!root || root->kind != JsonNode::Kind::Array) return std::nullopt;
  std::vector<RawSpan> rows;
  // Reserves no more than will be kept, however many elements the payload has.
  rows.reserve(std::min(root->elements.size(), keep));
  for (const auto& element : root->elements) {
    auto row = raw_span(element);
    if (!row) return std::nullopt;
    // The test comes after the conversion, so a bad row refuses the payload even when it lies
    // beyond `keep`.
    if (rows.size() < keep) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace detail

std::optional<std::vector<RawSpan>> read_compact_payload(std::string_view payload, std::size_t keep) {
  // None from the scan may mean unusual or broken text, so it is no verdict yet. A broken payload
  // is read twice, and the second reader's answer is final.
  if (auto plain = detail::scan_plain_payload(payload, keep)) return plain;
  return detail::parse_general_payload(payload, keep);
}

}  // namespace quorvil::speaker_evidence
