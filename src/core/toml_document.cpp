/*
 * Keeps a parsed TOML tree beside its text: reads are answered from the tree, output comes from
 * the text. An edit changes the tree and, while the layout is kept, builds a candidate text by
 * replacing, inserting or deleting lines. The candidate is adopted only if it parses to a tree
 * equal to the changed one; otherwise the formatter writes the tree out afresh. Line edits take
 * their positions from a new parse of the current text, because nodes that an edit put into the
 * tree have no place in it.
 */
#include "core/toml_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <toml++/toml.h>

#include "core/toml_depth.h"

namespace quorvil::core {
namespace {

// Goes through the bounded parse, so a text nested too deep yields nullopt just like a malformed
// one.
std::optional<toml::table> parse_tree(std::string_view text) {
  try {
    return parse_toml_bounded(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// An empty path gives the root itself. Parts are table keys only, so a path that leads through an
// array or a scalar ends in nullptr.
const toml::node* find(const toml::table& root, const TomlPath& path) {
  const toml::node* node = &root;
  for (const auto& part : path) {
    auto* table = node->as_table();
    if (!table) return nullptr;
    node = table->get(part);
    if (!node) return nullptr;
  }
  return node;
}

// Unlike find, also gives nullptr when the path exists but its last value is not a table.
toml::table* find_table(toml::table& root, const TomlPath& path) {
  toml::node* node = &root;
  for (const auto& part : path) {
    auto* table = node->as_table();
    if (!table) return nullptr;
    node = table->get(part);
    if (!node) return nullptr;
  }
  return node->as_table();
}

// An empty key is not bare: it has to be written as a pair of quotes.
bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string quote_string(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string render_key(std::string_view key) { return is_bare_key(key) ? std::string(key) : quote_string(key); }

// Quotes part by part, so a dot inside a key does not split it: the parts `a.b` and `c` give
// `"a.b".c`. Even an empty part renders as two quotes, so `out` is empty only before the first
// part.
std::string render_path(const TomlPath& path) {
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += '.';
    out += render_key(part);
  }
  return out;
}

// The text split into lines, each with its line end, so that joining them gives it back.
struct Lines {
  std::vector<std::string> lines;

  explicit Lines(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      // A last line without a line end runs to the end of the text: "a\nb" gives "a\n" and "b",
      // while "a\n" gives one line and an empty text none.
      if (end == std::string_view::npos) end = text.size() - 1;
      lines.emplace_back(text.substr(start, end - start + 1));
      start = end + 1;
    }
  }

  std::string join() const {
    std::string out;
    for (const auto& line : lines) out += line;
    return out;
  }

  // Byte offset in line `line` (1-based) of the code point at `column` (1-based).
  std::size_t byte_of(std::size_t line, std::size_t column) const {
    const std::string& text = lines.at(line - 1);
    std::size_t byte = 0;
    // Steps over a lead byte and its continuation bytes for each column. In `é = 1` column 2 is
    // byte 2, as é takes two bytes. A column past the end gives the line's size.
    for (std::size_t point = 1; point < column && byte < text.size(); ++point) {
      ++byte;
      while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
    }
    return byte;
  }

  // The first line that has an end decides for the whole text, so inserted lines match a CRLF
  // file.
  std::string_view line_end() const {
    for (const auto& line : lines) {
      if (line.size() >= 2 && line.ends_with("\r\n")) return "\r\n";
      if (line.ends_with("\n")) return "\n";
    }
    return "\n";
  }

  void ensure_final_line_end() {
    if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += line_end();
  }
};

bool is_blank_or_comment(std::string_view rest) {
  auto first = rest.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || rest[first] == '#';
}

bool starts_with_header(const Lines& lines, const toml::source_region& region) {
  if (region.begin.line == 0 || region.begin.line > lines.lines.size()) return false;
  auto byte = lines.byte_of(region.begin.line, region.begin.column);
  const auto& line = lines.lines[region.begin.line - 1];
  return byte < line.size() && line[byte] == '[';
}

// The last line that holds a key of `table` written under its own header (sub-tables with
// headers of their own do not count).
std::size_t last_own_line(const Lines& lines, const toml::table& table) {
  // Stays 0 when the table has no such line; callers treat that as a case of its own. Tables made
  // by dotted keys are searched recursively, as their keys stand among this table's lines.
  std::size_t last = 0;
  for (auto&& [key, node] : table) {
    if (auto* sub = node.as_table(); sub && !sub->is_inline()) {
      if (starts_with_header(lines, sub->source())) continue;
      last = std::max(last, last_own_line(lines, *sub));
      continue;
    }
    last = std::max<std::size_t>(last, node.source().end.line);
  }
  return last;
}

}  // namespace

// The methods here build texts and hand them to accept, which compares them with `tree`. The tree
// therefore has to hold the intended change before accept is called.
struct TomlDocument::Impl {
  toml::table tree;  // the document as the changes so far intend it
  std::string text;
  bool layout_kept = true;

  // Accepts `candidate` when it parses to exactly the intended tree.
  bool accept(const std::string& candidate) {
    // On a mismatch `text` is left alone, so a caller can try another candidate.
    auto parsed = parse_tree(candidate);
    if (!parsed || !(*parsed == tree)) return false;
    text = candidate;
    return true;
  }

  // The tree holds no comments or spacing, so those of the old text are lost here.
  void give_up_layout() {
    layout_kept = false;
    std::ostringstream out;
    out << toml::toml_formatter(tree);
    text = out.str();
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
  }

  // Appends `block` (whole lines) at the end, after a blank line when the text has content.
  std::string appended(std::string_view block) const {
    // For example, "a = 1" with the block "[t]\n" gives "a = 1\n\n[t]\n": first the missing line
    // end, then the blank line, then the block.
    Lines lines(text);
    lines.ensure_final_line_end();
    std::string out = lines.join();
    if (!out.empty() && !out.ends_with("\n\n") && !out.ends_with("\r\n\r\n")) out += lines.line_end();
    out += block;
    return out;
  }

  // Deletes the lines of `key` in the table at `table_path` of the current text.
  std::optional<std::string> without_key_lines(const TomlPath& table_path, std::string_view key) const {
    // Works on whole lines, so it declines when the key shares its first line with something
    // before it or its last line with something after the value. A key inside `[t]` or after the
    // dot in `a.b = 1` fails that test. A comment behind the value does not, and goes with the
    // line.
    auto current = parse_tree(text);
    if (!current) return std::nullopt;
    auto* table = find(*current, table_path);
    if (!table || !table->is_table() || table->as_table()->is_inline()) return std::nullopt;
    auto it = table->as_table()->find(key);
    if (it == table->as_table()->end()) return std::nullopt;
    Lines lines(text);
    auto key_begin = it->first.source().begin;
    auto value_end = it->second.source().end;
    if (key_begin.line == 0 || value_end.line > lines.lines.size()) return std::nullopt;
    const auto& first = lines.lines[key_begin.line - 1];
    if (!is_blank_or_comment(std::string_view(first).substr(0, lines.byte_of(key_begin.line, key_begin.column)))) {
      return std::nullopt;
    }
    const auto& last = lines.lines[value_end.line - 1];
    if (!is_blank_or_comment(std::string_view(last).substr(lines.byte_of(value_end.line, value_end.column)))) {
      return std::nullopt;
    }
    lines.lines.erase(lines.lines.begin() + static_cast<long>(key_begin.line - 1),
                      lines.lines.begin() + static_cast<long>(value_end.line));
    return lines.join();
  }

  // The text with `key = literal` set in the table at `table_path`.
  bool write_key(const TomlPath& table_path, std::string_view key, const std::string& literal) {
    auto current = parse_tree(text);
    if (!current) return false;
    Lines lines(text);
    const toml::node* table_node = find(*current, table_path);
    if (table_node && table_node->is_table()) {
      const auto& table = *table_node->as_table();
      if (auto it = table.find(key); it != table.end()) {
        // Replace the value where it stands.
        auto region = it->second.source();
        if (region.begin.line == 0 || region.end.line > lines.lines.size()) return false;
        auto begin = lines.byte_of(region.begin.line, region.begin.column);
        auto end = lines.byte_of(region.end.line, region.end.column);
        // Keeps what surrounds the value, including a trailing comment. In `a = 1 # n` the value
        // covers columns 5 to 6 (end exclusive), leaving "a = " and " # n" around the new literal.
        // A value over several lines shrinks to one.
        std::string first = lines.lines[region.begin.line - 1].substr(0, begin);
        std::string last = lines.lines[region.end.line - 1].substr(end);
        lines.lines.erase(lines.lines.begin() + static_cast<long>(region.begin.line - 1),
                          lines.lines.begin() + static_cast<long>(region.end.line));
        lines.lines.insert(lines.lines.begin() + static_cast<long>(region.begin.line - 1), first + literal + last);
        return accept(lines.join());
      }
      if (!table.is_inline()) {
        std::string line = fmt::format("{} = {}{}", render_key(key), literal, lines.line_end());
        std::size_t after = last_own_line(lines, table);
        if (after == 0 && !table_path.empty() && starts_with_header(lines, table.source())) {
          after = table.source().begin.line;
        }
        // For the root table 0 is a valid place: the top of the text, ahead of any header that
        // would otherwise claim the key.
        if (after > 0 || table_path.empty()) {
          // Edits a copy; if it is rejected, the header appended below is tried next.
          Lines edited = lines;
          if (after > 0 && !edited.lines[after - 1].ends_with('\n')) edited.lines[after - 1] += edited.line_end();
          edited.lines.insert(edited.lines.begin() + static_cast<long>(after), line);
          if (accept(edited.join())) return true;
        }
      }
    }
    // No header can name the root table, so there is nothing left to try.
    if (table_path.empty()) return false;
    // A table that only sub-table headers define, or none yet: a header of its own.
    auto eol = lines.line_end();
    return accept(appended(fmt::format("[{}]{}{} = {}{}", render_path(table_path), eol, render_key(key), literal, eol)));
  }

  // `literal` must be TOML for the same value, or accept turns down every candidate. The tree is
  // changed first because accept compares with it. Does nothing when the path leads to no table.
  void set(const TomlPath& table_path, std::string_view key, auto value, const std::string& literal) {
    auto* table = find_table(tree, table_path);
    if (!table) return;
    table->insert_or_assign(key, std::move(value));
    if (layout_kept && !write_key(table_path, key, literal)) give_up_layout();
  }
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
// The destructor and the moves are defined here, where Impl is complete, as unique_ptr needs that
// to delete it. A moved-from document holds a null `m_impl` and may only be assigned to or
// destroyed.
TomlDocument::~TomlDocument() = default;

core::Result<TomlDocument> TomlDocument::parse(std::string text) {
  try {
    auto impl = std::make_unique<Impl>();
    // Must come before the text is moved into the Impl. The error for excessive nesting is a
    // parse_error too and is reported the same way.
    impl->tree = parse_toml_bounded(text);
    impl->text = std::move(text);
    return TomlDocument(std::move(impl));
  } catch (const toml::parse_error& error) {
    return core::fail(fmt::format("{} (line {}, column {})", error.description(), error.source().begin.line,
                                  error.source().begin.column));
  }
}

TomlDocument TomlDocument::empty() { return TomlDocument(std::make_unique<Impl>()); }

std::optional<std::string> TomlDocument::get_string(const TomlPath& path) const {
  auto* node = find(m_impl->tree, path);
  if (!node || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

std::optional<bool> TomlDocument::get_bool(const TomlPath& path) const {
  auto* node = find(m_impl->tree, path);
  if (!node || !node->is_boolean()) return std::nullopt;
  return node->as_boolean()->get();
}

std::optional<double> TomlDocument::get_number(const TomlPath& path) const {
  auto* node = find(m_impl->tree, path);
  if (!node) return std::nullopt;
  if (node->is_floating_point()) return node->as_floating_point()->get();
  // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
  if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
  return std::nullopt;
}

bool TomlDocument::has(const TomlPath& path) const { return find(m_impl->tree, path) != nullptr; }

bool TomlDocument::is_table(const TomlPath& path) const {
  auto* node = find(m_impl->tree, path);
  return node && node->is_table();
}

// Goes down one part at a time and gives each new table its own header: the path a, b on an empty
// document gives "[a]\n\n[a.b]\n".
void TomlDocument::ensure_table(const TomlPath& path) {
  TomlPath prefix;
  for (const auto& part : path) {
    // Never null: the root is a table, and the previous pass made the rest of the prefix one.
    auto* parent = find_table(m_impl->tree, prefix);
    prefix.push_back(part);
    auto* node = parent->get(part);
    if (node && node->is_table()) continue;
    std::optional<std::string> candidate;
    if (m_impl->layout_kept) {
      // The old value's lines have to go first, since TOML refuses a header for a name that
      // already has a value.
      candidate = node ? m_impl->without_key_lines(TomlPath(prefix.begin(), prefix.end() - 1), part)
                       : std::optional<std::string>(m_impl->text);
    }
    parent->insert_or_assign(part, toml::table{});
    if (!m_impl->layout_kept) continue;
    if (!candidate) {
      m_impl->give_up_layout();
      continue;
    }
    // `appended` reads the current text, so the candidate takes its place until accept has
    // decided.
    std::string saved = std::exchange(m_impl->text, *candidate);
    Lines lines(m_impl->text);
    auto eol = lines.line_end();
    if (!m_impl->accept(m_impl->appended(fmt::format("[{}]{}", render_path(prefix), eol)))) {
      m_impl->text = std::move(saved);
      m_impl->give_up_layout();
    }
  }
}

void TomlDocument::set_string(const TomlPath& table, std::string_view key, std::string_view value,
                              Existing existing) {
  auto* target = find_table(m_impl->tree, table);
  if (!target) return;
  if (existing == Existing::Keep && target->contains(key)) return;
  m_impl->set(table, key, std::string(value), quote_string(value));
}

void TomlDocument::set_bool(const TomlPath& table, std::string_view key, bool value) {
  m_impl->set(table, key, value, value ? "true" : "false");
}

void TomlDocument::set_integer(const TomlPath& table, std::string_view key, std::int64_t value) {
  m_impl->set(table, key, value, std::to_string(value));
}

void TomlDocument::remove(const TomlPath& table, std::string_view key) {
  auto* target = find_table(m_impl->tree, table);
  if (!target || !target->contains(key)) return;
  std::optional<std::string> candidate;
  if (m_impl->layout_kept) candidate = m_impl->without_key_lines(table, key);
  target->erase(key);
  if (!m_impl->layout_kept) return;
  // A sub-table with a header of its own ends up here, since its key stands behind a bracket and
  // its lines cannot be cut out.
  if (!candidate || !m_impl->accept(*candidate)) m_impl->give_up_layout();
}

std::string TomlDocument::text() const { return m_impl->text; }

bool TomlDocument::layout_kept() const { return m_impl->layout_kept; }

}  // namespace quorvil::core
