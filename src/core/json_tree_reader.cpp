#include "core/json_tree_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/json_plain_words.h"
#include "core/text.h"

namespace quorvil::core {
namespace {

constexpr std::size_t kFirstStackRoom = 8;

constexpr bool is_tree_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_tree_digit(char c) { return c >= '0' && c <= '9'; }

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The bytes from `from`, where an escape or plain text begins, to the quote that closes the
// string (the rest of the text when none does): what the string's remaining text takes at most
// once its escapes are read, so a long text with many escapes grows its buffer once.
std::size_t raw_string_length(const char* from, const char* end) {
  const char* at = from;
  while (at != end) {
    const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
    if (quote == nullptr) break;
    std::size_t slashes = 0;
    for (const char* back = quote; back != from && back[-1] == '\\'; --back) ++slashes;
    if (slashes % 2 == 0) return static_cast<std::size_t>(quote - from);
    at = quote + 1;
  }
  return static_cast<std::size_t>(end - from);
}

// Reads the tree without recursion: the children of every open array or object wait on one
// shared stack and move into their parent's vector, sized once, when it closes. Each value in
// a container gets its slot on the stack before it is read, so a closing container finds its
// own slot at the top once its children are gone.
class QuickTreeReader {
 public:
  QuickTreeReader(std::string_view text, std::size_t max_depth,
                  std::size_t longest_text = std::numeric_limits<std::size_t>::max())
      : m_at(text.data()), m_end(text.data() + text.size()), m_max_depth(max_depth), m_longest_text(longest_text) {}

  bool read(JsonNode& root);

 private:
  struct Open {
    bool object;
    std::size_t first;  // its first child on m_elements or m_members
  };

  void skip_space() {
    while (m_at != m_end && is_tree_space(*m_at)) ++m_at;
  }
  bool take(char c) {
    if (m_at == m_end || *m_at != c) return false;
    ++m_at;
    return true;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }
  bool open(bool object);
  void close();
  bool next_slot(JsonNode*& slot);
  bool scalar(JsonNode& node);
  bool number(JsonNode& node);
  bool string(std::string& out, bool value = false);
  bool escape(std::string& out);
  bool hex4(std::uint32_t& value);
  bool utf8_sequence();

  const char* m_at;
  const char* m_end;
  std::size_t m_max_depth;
  std::size_t m_longest_text;
  JsonNode* m_root = nullptr;
  std::vector<Open> m_open;
  std::vector<JsonNode> m_elements;
  std::vector<JsonMember> m_members;
};

bool QuickTreeReader::read(JsonNode& root) {
  if (m_end - m_at >= 3 && std::string_view(m_at, 3) == "\xEF\xBB\xBF") m_at += 3;
  m_root = &root;
  JsonNode* slot = &root;
  for (;;) {
    skip_space();
    if (m_at == m_end) return false;
    const char c = *m_at;
    if (c == '[' || c == '{') {
      ++m_at;
      if (!open(c == '{')) return false;
      skip_space();
      if (!take(c == '{' ? '}' : ']')) {
        if (!next_slot(slot)) return false;
        continue;
      }
      close();
    } else if (!scalar(*slot)) {
      return false;
    }
    // After a value: close what ends here, then find the next value's slot.
    for (;;) {
      skip_space();
      if (m_open.empty()) return m_at == m_end;
      if (take(',')) {
        if (!next_slot(slot)) return false;
        break;
      }
      if (!take(m_open.back().object ? '}' : ']')) return false;
      close();
    }
  }
}

bool QuickTreeReader::open(bool object) {
  if (m_open.size() >= m_max_depth) return false;
  // Most texts are one small record: its first containers and children fit at once instead of
  // growing the stacks one doubling at a time.
  if (m_open.empty()) m_open.reserve(kFirstStackRoom);
  if (object && m_members.capacity() == 0) m_members.reserve(kFirstStackRoom);
  if (!object && m_elements.capacity() == 0) m_elements.reserve(kFirstStackRoom);
  m_open.push_back({object, object ? m_members.size() : m_elements.size()});
  return true;
}

// Moves the innermost container's children into its node, in the slot its parent (or the
// root) holds for it.
void QuickTreeReader::close() {
  const Open done = m_open.back();
  m_open.pop_back();
  JsonNode node{.kind = done.object ? JsonNode::Kind::Object : JsonNode::Kind::Array};
  if (done.object) {
    node.members.reserve(m_members.size() - done.first);
    auto first = m_members.begin() + static_cast<std::ptrdiff_t>(done.first);
    node.members.insert(node.members.end(), std::make_move_iterator(first), std::make_move_iterator(m_members.end()));
    m_members.erase(first, m_members.end());
  } else {
    node.elements.reserve(m_elements.size() - done.first);
    auto first = m_elements.begin() + static_cast<std::ptrdiff_t>(done.first);
    node.elements.insert(node.elements.end(), std::make_move_iterator(first), std::make_move_iterator(m_elements.end()));
    m_elements.erase(first, m_elements.end());
  }
  JsonNode* slot = m_root;
  if (!m_open.empty()) slot = m_open.back().object ? &m_members.back().second : &m_elements.back();
  *slot = std::move(node);
}

// Past a '[', '{' or ',' with the container not closed: the slot of its next value, for an
// object after the member's key and colon.
bool QuickTreeReader::next_slot(JsonNode*& slot) {
  if (!m_open.back().object) {
    slot = &m_elements.emplace_back();
    return true;
  }
  skip_space();
  if (m_at == m_end || *m_at != '"') return false;
  auto& member = m_members.emplace_back();
  if (!string(member.first)) return false;
  skip_space();
  if (!take(':')) return false;
  slot = &member.second;
  return true;
}

bool QuickTreeReader::scalar(JsonNode& node) {
  switch (*m_at) {
    case 't':
      node.kind = JsonNode::Kind::Boolean;
      node.boolean = true;
      return literal("true");
    case 'f':
      node.kind = JsonNode::Kind::Boolean;
      return literal("false");
    case 'n':
      return literal("null");
    case '"':
      node.kind = JsonNode::Kind::String;
      return string(node.text, true);
    default:
      return number(node);
  }
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as the complete reader takes it: without
// fraction or exponent a non-negative integer that fits 64 bits is Unsigned, a negative one
// (-0 included) Integer, and any other number a double.
bool QuickTreeReader::number(JsonNode& node) {
  const char* start = m_at;
  const bool negative = take('-');
  if (m_at == m_end || !is_tree_digit(*m_at)) return false;
  if (*m_at++ != '0') {
    while (m_at != m_end && is_tree_digit(*m_at)) ++m_at;
  }
  bool integral = true;
  auto digits = [this] {
    if (m_at == m_end || !is_tree_digit(*m_at)) return false;
    while (m_at != m_end && is_tree_digit(*m_at)) ++m_at;
    return true;
  };
  if (take('.')) {
    integral = false;
    if (!digits()) return false;
  }
  if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
    ++m_at;
    integral = false;
    if (!take('+')) take('-');
    if (!digits()) return false;
  }
  if (integral && !negative) {
    auto [end, ec] = std::from_chars(start, m_at, node.unsigned_value);
    if (ec == std::errc{} && end == m_at) {
      node.kind = JsonNode::Kind::Unsigned;
      return true;
    }
    node.unsigned_value = 0;
  } else if (integral) {
    auto [end, ec] = std::from_chars(start, m_at, node.integer);
    if (ec == std::errc{} && end == m_at) {
      node.kind = JsonNode::Kind::Integer;
      return true;
    }
    node.integer = 0;
  }
  auto [end, ec] = std::from_chars(start, m_at, node.floating);
  if (ec != std::errc{} || end != m_at || !std::isfinite(node.floating)) return false;
  node.kind = JsonNode::Kind::Float;
  return true;
}

// A string from its opening quotation mark; runs without escapes are copied whole. A value
// longer than the reader keeps is read all the same, but into nothing but its last escape.
bool QuickTreeReader::string(std::string& out, bool value) {
  ++m_at;
  const bool kept = !value || m_longest_text == std::numeric_limits<std::size_t>::max() ||
                    raw_string_length(m_at, m_end) <= m_longest_text;
  std::string escape_only;
  std::string& into = kept ? out : escape_only;
  const char* run = m_at;
  bool sized = !kept;
  while (m_at != m_end) {
    // Plain ASCII text, most of a file's content, is passed eight bytes at a time, and up to
    // the first flagged byte of the word that holds one (a plain byte flagged too is then
    // read one by one).
    while (m_end - m_at >= 8) {
      const std::uint64_t word = load_word(m_at);
      if (const std::uint64_t flagged = json_marked_bytes(word) | (word & kHighBits); flagged != 0) {
        m_at += (std::endian::native == std::endian::little ? std::countr_zero(flagged) : std::countl_zero(flagged)) / 8;
        break;
      }
      m_at += 8;
    }
    if (m_at == m_end) break;
    const auto c = static_cast<unsigned char>(*m_at);
    if (c == '"') {
      if (kept) out.append(run, m_at);
      ++m_at;
      return true;
    }
    if (c == '\\') {
      if (!sized) {
        out.reserve(out.size() + static_cast<std::size_t>(m_at - run) + raw_string_length(m_at, m_end));
        sized = true;
      }
      if (kept) {
        out.append(run, m_at);
      } else {
        escape_only.clear();
      }
      if (!escape(into)) return false;
      run = m_at;
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      ++m_at;
    } else if (!utf8_sequence()) {
      return false;
    }
  }
  return false;
}

bool QuickTreeReader::escape(std::string& out) {
  ++m_at;
  if (m_at == m_end) return false;
  const char c = *m_at++;
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_code_point(out, cp);
  return true;
}

bool QuickTreeReader::hex4(std::uint32_t& value) {
  if (m_end - m_at < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit_value(*m_at++);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate, nothing
// above U+10FFFF.
bool QuickTreeReader::utf8_sequence() {
  const auto lead = static_cast<unsigned char>(*m_at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (static_cast<std::size_t>(m_end - m_at) < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(m_at[i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
  }
  m_at += length;
  return true;
}

}  // namespace

bool read_json_tree_quickly(std::string_view text, std::size_t max_depth, JsonNode& out) {
  out = JsonNode{};
  return QuickTreeReader(text, max_depth).read(out);
}

bool skim_json_tree_quickly(std::string_view text, std::size_t max_depth, std::size_t longest_text, JsonNode& out) {
  out = JsonNode{};
  return QuickTreeReader(text, max_depth, longest_text).read(out);
}

}  // namespace quorvil::core
