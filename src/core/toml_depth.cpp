#include "core/toml_depth.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace quorvil::core {

namespace {

// One pass over the text that follows its structure only as far as the nesting needs: strings
// and comments are passed over, dots are counted in table headers and keys, brackets and braces
// in values. Whatever else is wrong with the text is the library's to say; the pass only finds
// where a text nests too deep. The root table is no level: `[a.b]` is two deep, so is
// `a.b.c = 1` (c is a value of the table b) and `a = [[1]]`.
class DepthScan {
 public:
  explicit DepthScan(std::string_view text) : m_text(text) {}

  // The character where the nesting first passes the bound (a header's opening bracket), if it
  // does.
  std::optional<toml::source_position> too_deep() {
    while (m_at < m_text.size()) {
      const std::size_t at = m_at;
      if (step()) {
        return toml::source_position{static_cast<toml::source_index>(m_line),
                                     static_cast<toml::source_index>(at - m_line_start + 1)};
      }
    }
    return std::nullopt;
  }

 private:
  enum class Kind { Array, InlineTable };
  struct Open {
    Kind kind;
    std::size_t depth;  // of the array or table itself
  };

  // True when the nesting passes the bound at the current character.
  bool step() {
    const char c = m_text[m_at];
    if (c == '#') {
      while (m_at < m_text.size() && m_text[m_at] != '\n') ++m_at;
    } else if (c == '"' || c == '\'') {
      skip_string(c);
      m_statement_begun = true;
    } else if (c == '\n') {
      advance();
      if (m_open.empty()) begin_statement();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++m_at;
    } else if (m_in_key) {
      return key_character(c);
    } else {
      return value_character(c);
    }
    return false;
  }

  bool key_character(char c) {
    if (c == '[' && m_open.empty() && !m_statement_begun) return header();
    m_statement_begun = true;
    ++m_at;
    if (c == '.') {
      ++m_dots;
    } else if (c == '=') {
      // The tables the dotted key makes below the one it is in; a value that is an array or
      // an inline table lies one further down.
      const std::size_t base = m_open.empty() ? m_header_depth : m_open.back().depth;
      m_in_key = false;
      m_value_depth = base + m_dots + 1;
      return base + m_dots > kTomlMaxDepth;
    } else if (c == '}') {
      close();
    }
    return false;
  }

  bool value_character(char c) {
    if (c == '[' || c == '{') {
      m_open.push_back({c == '[' ? Kind::Array : Kind::InlineTable, m_value_depth});
      if (m_value_depth > kTomlMaxDepth) return true;
      if (c == '[') {
        ++m_value_depth;
      } else {
        begin_key();
      }
    } else if (c == ',' && !m_open.empty()) {
      if (m_open.back().kind == Kind::InlineTable) {
        begin_key();
      } else {
        m_value_depth = m_open.back().depth + 1;
      }
    } else if (c == ']' || c == '}') {
      close();
    }
    ++m_at;
    return false;
  }

  // `[a.b]` or `[[a.b]]` at the start of a statement: the keys below it are that deep (the
  // array of tables one more, for its element).
  bool header() {
    std::size_t depth = 1;
    ++m_at;
    if (m_at < m_text.size() && m_text[m_at] == '[') {
      ++depth;
      ++m_at;
    }
    while (m_at < m_text.size() && m_text[m_at] != ']' && m_text[m_at] != '\n') {
      const char c = m_text[m_at];
      if (c == '"' || c == '\'') {
        skip_string(c);
        continue;
      }
      if (c == '.') ++depth;
      ++m_at;
    }
    while (m_at < m_text.size() && m_text[m_at] == ']') ++m_at;
    m_header_depth = depth;
    m_statement_begun = true;
    m_in_key = false;
    return depth > kTomlMaxDepth;
  }

  // After a closing bracket or brace comes what follows a value.
  void close() {
    m_in_key = false;
    if (m_open.empty()) return;
    m_open.pop_back();
    if (!m_open.empty() && m_open.back().kind == Kind::Array) m_value_depth = m_open.back().depth + 1;
  }

  void begin_statement() {
    begin_key();
    m_statement_begun = false;
  }

  void begin_key() {
    m_in_key = true;
    m_dots = 0;
  }

  // A basic ("…", """…""") or literal ('…', '''…''') string from its opening quote.
  void skip_string(char quote) {
    const bool basic = quote == '"';
    const std::string_view triple = basic ? R"(""")" : "'''";
    if (m_text.substr(m_at, 3) == triple) {
      m_at += 3;
      while (m_at < m_text.size()) {
        if (m_text.substr(m_at, 3) == triple) {
          m_at += 3;
          // A closing delimiter may follow one or two quotes of the string.
          for (int extra = 0; extra < 2 && m_at < m_text.size() && m_text[m_at] == quote; ++extra) ++m_at;
          return;
        }
        if (basic && m_text[m_at] == '\\') advance();
        if (m_at < m_text.size()) advance();
      }
      return;
    }
    ++m_at;
    while (m_at < m_text.size() && m_text[m_at] != '\n') {
      const char c = m_text[m_at++];
      if (c == quote) return;
      if (basic && c == '\\' && m_at < m_text.size() && m_text[m_at] != '\n') ++m_at;
    }
  }

  // One character on, counting lines.
  void advance() {
    if (m_text[m_at++] == '\n') {
      ++m_line;
      m_line_start = m_at;
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::size_t m_line = 1;
  std::size_t m_line_start = 0;
  std::size_t m_header_depth = 0;
  std::vector<Open> m_open;
  bool m_in_key = true;
  bool m_statement_begun = false;
  std::size_t m_dots = 0;
  std::size_t m_value_depth = 0;
};

}  // namespace

std::string toml_too_deep_message() {
  return fmt::format("nesting depth exceeded: more than {} nested tables or arrays", kTomlMaxDepth);
}

toml::table parse_toml_bounded(std::string_view text) {
  if (auto at = DepthScan(text).too_deep()) throw toml::parse_error(toml_too_deep_message().c_str(), *at);
  return toml::parse(text);
}

}  // namespace quorvil::core
