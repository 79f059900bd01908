#include "summary/markdown_prose.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <string>

namespace quorvil::summary {
namespace {

// Each tag is replaced by a letter run of its own length that names it: a fixed marker, the
// tag's number in four base-26 letters, then filler. The parser's source positions are not
// exact in lazy continuation lines, indented list items and block quotes, so the verdict is
// taken from where the runs come back in the parsed tree instead.
constexpr std::string_view kMarker = "QvR";
constexpr std::size_t kNumberLetters = 4;
constexpr std::size_t kMaxTags = 26 * 26 * 26 * 26;

// The lowest base-26 digit goes in last: number 28 is 1 * 26 + 2, so with length 16 the result is
// "QvRaabc" and nine "X". The length must be at least 7, or the final resize would cut off the
// number.
std::string stand_in(std::size_t number, std::size_t length) {
  std::string out(kMarker);
  std::string letters(kNumberLetters, 'a');
  for (std::size_t i = kNumberLetters; i-- > 0; number /= 26) letters[i] = static_cast<char>('a' + number % 26);
  out += letters;
  out.resize(length, 'X');
  return out;
}

struct Found {
  std::size_t in_prose = 0;
  std::size_t elsewhere = 0;
};

void count_stand_ins(std::string_view literal, bool prose, const std::vector<std::string>& stand_ins,
                     std::vector<Found>& found) {
  for (auto at = literal.find(kMarker); at != std::string_view::npos; at = literal.find(kMarker, at + 1)) {
    const std::string_view digits = literal.substr(at + kMarker.size(), kNumberLetters);
    // Any later marker would have even fewer bytes after it, so the search can end here.
    if (digits.size() < kNumberLetters) return;
    std::size_t number = 0;
    bool letters = true;
    for (char c : digits) {
      letters = letters && c >= 'a' && c <= 'z';
      // A character outside a to z makes this value meaningless, but `letters` is then false and
      // the value is dropped before it is used as an index.
      number = number * 26 + static_cast<std::size_t>(c - 'a');
    }
    if (!letters || number >= stand_ins.size()) continue;
    if (literal.substr(at, stand_ins[number].size()) != stand_ins[number]) continue;
    (prose ? found[number].in_prose : found[number].elsewhere) += 1;
  }
}

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

std::unique_ptr<cmark_node, NodeDeleter> parse(std::string_view text) {
  static std::once_flag registered;
  // Registration is process-wide, so it runs once even when several threads parse at the same
  // time.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // Footnotes are a parser option in cmark-gfm, while the other three features are extensions that
  // have to be attached before any text is fed.
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  // The finished tree belongs to the caller and outlives the parser, which is freed on return.
  return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

// The text's lines by their 1-based numbers as the parser counts them.
std::vector<std::string_view> source_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // "\r\n" counts as one line end, so "a\r\nb" gives two lines and not three; otherwise every
    // later line number would be off.
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

}  // namespace

// The returned views point into `text`, which must outlive them.
std::vector<std::string_view> markdown_table_body_rows(std::string_view text) {
  std::vector<std::string_view> rows;
  auto document = parse(text);
  if (!document) return rows;
  const std::vector<std::string_view> lines = source_lines(text);
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    const char* type = cmark_node_get_type_string(node);
    // Extension node types get their numbers at registration, so the row is recognised by its type
    // name.
    if (!type || std::string_view(type) != "table_row" || cmark_gfm_extensions_get_table_row_is_header(node)) continue;
    const int line = cmark_node_get_start_line(node);
    if (line >= 1 && static_cast<std::size_t>(line) <= lines.size()) rows.push_back(lines[static_cast<std::size_t>(line) - 1]);
  }
  return rows;
}

bool references_in_plain_prose(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  if (ranges.size() > kMaxTags) return false;
  std::string working(text);
  std::vector<std::string> stand_ins;
  stand_ins.reserve(ranges.size());
  for (const auto& [start, end] : ranges) {
    if (end - start < kMarker.size() + kNumberLetters) return false;
    stand_ins.push_back(stand_in(stand_ins.size(), end - start));
    working.replace(start, end - start, stand_ins.back());
  }
  auto document = parse(working);
  if (!document) return false;
  std::vector<Found> found(ranges.size());
  // A depth and not a flag: for an image inside a link it reaches 2, and the text after the image
  // still counts as inside the link.
  std::size_t inside_link = 0;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
      if (event == CMARK_EVENT_ENTER) ++inside_link;
      if (event == CMARK_EVENT_EXIT) --inside_link;
      continue;
    }
    if (event != CMARK_EVENT_ENTER) continue;
    // One piece of raw HTML refuses the whole text, however far it is from a tag.
    if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) return false;
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK) {
      const char* literal = cmark_node_get_literal(node);
      if (literal) count_stand_ins(literal, type == CMARK_NODE_TEXT && inside_link == 0, stand_ins, found);
    }
  }
  for (const Found& tag : found) {
    // Zero sightings also refuse: a tag in a link's address or title never appears in a text or
    // code literal.
    if (tag.in_prose != 1 || tag.elsewhere != 0) return false;
  }
  return true;
}

std::string markdown_plain_text(std::string_view text, bool keep_inline_html) {
  std::string out;
  auto document = parse(text);
  if (!document) return out;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    const auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK ||
        (keep_inline_html && type == CMARK_NODE_HTML_INLINE)) {
      // Literals are joined as they come, with nothing put between blocks: a heading "A" followed
      // by a paragraph "B" gives "AB".
      if (const char* literal = cmark_node_get_literal(node)) out += literal;
    } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
      out += ' ';
    }
  }
  return out;
}

}  // namespace quorvil::summary
