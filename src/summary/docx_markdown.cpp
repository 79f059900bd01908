/*
 * Builds the body XML by walking a cmark tree of the whole text for its tables only, while the
 * text itself is taken from the source lines. TableLayout keeps a cursor into the source: entering
 * a table first renders the lines between the cursor and the table, leaving it moves the cursor
 * past the table, and finish() renders the rest. Lines and cells alike end in
 * render_inline_paragraph, which parses one piece of text a second time for its inline marks. The
 * body and the link list grow together, because a link's position in the list gives its
 * relationship id.
 */
#include "summary/docx_markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/text.h"

namespace quorvil::summary {
namespace {

// cmark allocates its parsers, nodes and iterators itself, so these deleters hand each object back
// to the library's matching free function.
struct DocxParserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct DocxNodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct DocxIterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
using DocxTree = std::unique_ptr<cmark_node, DocxNodeFree>;

// Whether the parser reads GitHub tables or leaves their lines as text.
enum class DocxTables { Read, AsText };

// The returned tree is separate from the parser, which is freed on return. Freeing the root node
// frees the nodes below it, so pointers into the tree last only as long as the DocxTree.
DocxTree parse_docx_markdown(std::string_view text, DocxTables tables) {
  std::unique_ptr<cmark_parser, DocxParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (tables == DocxTables::Read) {
    // The extension registry is global to the process, so the registration runs once even when
    // several threads convert at the same time.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // If the lookup gives null the parse goes on without the extension, and table lines are then
    // rendered as ordinary lines.
    if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
      cmark_parser_attach_syntax_extension(parser.get(), table);
    }
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return DocxTree(cmark_parser_finish(parser.get()));
}

constexpr std::string_view kLineSpace = " \t\r\n\f\v";

std::string_view docx_trim_end(std::string_view text) {
  const auto last = text.find_last_not_of(kLineSpace);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view docx_trim_start(std::string_view text) {
  const auto first = text.find_first_not_of(kLineSpace);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool is_thematic_break(std::string_view trimmed) {
  // At least three characters, all from this set and in any mixture, so "---" and "-*-" are both
  // dropped while "--" stays text.
  return trimmed.size() > 2 && trimmed.find_first_not_of("*-_") == std::string_view::npos;
}

// "## Title": the style of one to six number signs followed by a space and a title.
std::optional<std::pair<std::string_view, std::string_view>> heading_of(std::string_view line) {
  // A line made only of signs gives npos, cut down to the line's size and refused by the next
  // check. "## Plan" gives 2 signs and the title "Plan"; "##Plan" fails on the missing space.
  const std::size_t signs = std::min(line.find_first_not_of('#'), line.size());
  if (signs < 1 || signs > 6 || signs >= line.size() || line[signs] != ' ') return std::nullopt;
  const std::string_view title = core::trim(line.substr(signs + 1));
  if (title.empty()) return std::nullopt;
  // Levels three to six share one style, since the package defines three heading styles. These ids
  // must match the style ids there.
  const std::string_view style = signs == 1 ? "Heading1" : signs == 2 ? "Heading2" : "Heading3";
  return std::pair{style, title};
}

// "12. text" (a leading "+" accepted): the number as parsed, ". " and the trimmed rest.
std::optional<std::string> numbered_item_of(std::string_view line) {
  const auto dot = line.find(". ");
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(0, dot);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Only the part before the first ". " is tested, so "Version 2. Notes" is no item. Converting
  // the digits drops leading zeros: "007. Call" becomes "7. Call". A number beyond 32 bits, such
  // as 4294967296, fails below and its line stays a plain paragraph.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return std::to_string(number) + ". " + std::string(core::trim(line.substr(dot + 2)));
}

// strong and emphasis are nesting depths, not flags; anything above zero turns the property on.
std::string docx_text_run(std::string_view text, int strong, int emphasis, bool in_link) {
  std::string properties;
  if (strong > 0) properties += "<w:b/>";
  if (emphasis > 0) properties += "<w:i/>";
  if (in_link) properties += "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>";
  std::string run = "<w:r>";
  if (!properties.empty()) run += "<w:rPr>" + properties + "</w:rPr>";
  return run + "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
}

// The byte offset at which each line of `text` starts, as the parser counts lines (a line
// feed, a carriage return or both end a line); one more entry for the end of the text. A
// byte order mark before the first line is not part of it.
std::vector<std::size_t> parser_line_starts(std::string_view text) {
  std::vector<std::size_t> starts{text.starts_with("\xEF\xBB\xBF") ? std::size_t{3} : std::size_t{0}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Steps onto the line feed of a CR LF pair, so the pair ends one line. "a\r\nb" gives the
    // starts 0 and 3, then 4 for the end of the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  if (starts.back() != text.size()) starts.push_back(text.size());
  return starts;
}

// The cells' source texts of one table row: split at the pipes that no backslash escapes,
// without the row's leading and trailing pipe.
std::vector<std::string_view> row_cell_sources(std::string_view row) {
  row = core::trim(row);
  if (row.starts_with('|')) row.remove_prefix(1);
  std::vector<std::string_view> cells;
  std::size_t begin = 0;
  // A backslash skips the character after it, and both stay in the cell for the inline parse to
  // resolve. "| a | b \| c |" gives the cells " a " and " b \| c ".
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\') {
      ++i;
    } else if (row[i] == '|') {
      cells.push_back(row.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // What follows the last pipe is a cell only when it holds text, so a closing pipe adds none,
  // while "a | b" still yields two.
  if (begin < row.size() && !core::trim(row.substr(begin)).empty()) cells.push_back(row.substr(begin));
  return cells;
}

// Lays out the tables of a parsed summary and the stretches of lines between them.
class TableLayout {
 public:
  TableLayout(std::string_view text, DocxLinks& links, std::string& body)
      : m_text(text), m_links(links), m_body(body), m_lines(parser_line_starts(text)) {}

  void enter_table(cmark_node* table) {
    int body_rows = 0;
    for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
      if (!cmark_gfm_extensions_get_table_row_is_header(row)) ++body_rows;
    }
    // The table's own first line is not reliable when it interrupts a paragraph; rows are
    // single lines and its last line is.
    m_next_row_line = cmark_node_get_end_line(table) - body_rows - 1;
    const std::size_t start = line_start(m_next_row_line);
    const std::string_view before = start > m_cursor ? m_text.substr(m_cursor, start - m_cursor) : std::string_view{};
    // Runs even when nothing lies in between, and then appends an empty paragraph. Two tables in a
    // row therefore always have a paragraph between them.
    render_markdown_lines(before, m_links, m_body);
    m_body += "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid>";
    for (int i = 0; i < cmark_gfm_extensions_get_table_columns(table); ++i) m_body += "<w:gridCol/>";
    m_body += "</w:tblGrid>";
  }

  void enter_row(cmark_node* row) {
    const bool header = cmark_gfm_extensions_get_table_row_is_header(row);
    m_body += header ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
    std::string_view line = line_text(m_next_row_line);
    // Columns count from 1. Cutting up to the row's start column removes what precedes the table
    // on the line, such as the "> " of a quote; the bound keeps a short line from being overrun.
    const auto column = static_cast<std::size_t>(std::max(cmark_node_get_start_column(row), 1)) - 1;
    line.remove_prefix(std::min(column, line.size()));
    m_cells = row_cell_sources(line);
    m_next_cell = 0;
    m_next_row_line += header ? 2 : 1;  // the delimiter row follows the header
  }

  void enter_cell() {
    // The parser decides how many cells a row has and the source only supplies their text: a row
    // with fewer sources gets empty cells, and surplus sources are not read.
    const std::string_view source = m_next_cell < m_cells.size() ? m_cells[m_next_cell] : std::string_view{};
    ++m_next_cell;
    m_body += "<w:tc>" + render_inline_paragraph(std::nullopt, core::trim(source), m_links) + "</w:tc>";
  }

  void exit_row() { m_body += "</w:tr>"; }

  void exit_table(cmark_node* table) {
    m_body += "</w:tbl>";
    // The cursor never moves back, so text already rendered is not rendered again.
    m_cursor = std::max(m_cursor, line_start(cmark_node_get_end_line(table) + 1));
  }

  void finish() {
    render_markdown_lines(m_cursor < m_text.size() ? m_text.substr(m_cursor) : std::string_view{}, m_links, m_body);
  }

 private:
  // Lines count from 1; a line beyond the text starts at its end.
  std::size_t line_start(int line) const {
    if (line < 1) return m_lines.front();
    // The last entry is the end of the text, so clamping to it makes line_text of a line past the
    // end empty instead of reading out of range.
    return m_lines[std::min(static_cast<std::size_t>(line - 1), m_lines.size() - 1)];
  }
  std::string_view line_text(int line) const {
    const std::size_t start = line_start(line);
    return m_text.substr(start, line_start(line + 1) - start);
  }

  std::string_view m_text;
  DocxLinks& m_links;
  std::string& m_body;
  // Built once from the text; line numbers from the tree are looked up here to get byte offsets.
  std::vector<std::size_t> m_lines;
  std::size_t m_cursor = 0;
  int m_next_row_line = 0;
  std::vector<std::string_view> m_cells;
  std::size_t m_next_cell = 0;
};

// Table nodes are told apart by name because the extension registers their types at run time, so
// they are not constants a switch could use.
std::string_view node_kind(cmark_node* node) {
  const char* kind = cmark_node_get_type_string(node);
  return kind ? std::string_view(kind) : std::string_view{};
}

std::string inline_paragraph(std::optional<std::string_view> style, std::string_view runs) {
  std::string properties = style ? "<w:pPr><w:pStyle w:val=\"" + std::string(*style) + "\"/></w:pPr>" : "";
  if (properties.empty() && runs.empty()) return "<w:p/>";
  return "<w:p>" + properties + std::string(runs) + "</w:p>";
}

// Valid UTF-8 without control characters, without any character that inline Markdown gives a
// meaning to and without the trailing space a paragraph drops: the parse would give the text
// back unchanged as one text node.
bool is_plain_inline_text(std::string_view text) {
  // Tildes, bare addresses and pipes are not listed, since the inline parse attaches no extension
  // that would read them. Attaching one there means adding its characters here, or the shortcut
  // would skip its markup.
  constexpr std::string_view kInlineMarks = "\\`&<[]!*_";
  if (text.ends_with(' ')) return false;
  bool ascii = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      ascii = false;
    } else if (byte < 0x20 || byte == 0x7F || kInlineMarks.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return ascii || core::is_valid_utf8(text);
}

}  // namespace

std::string render_inline_paragraph(std::optional<std::string_view> style, std::string_view text, DocxLinks& links) {
  std::string runs;
  if (is_plain_inline_text(text)) {
    if (!text.empty()) runs = docx_text_run(text, 0, 0, false);
    return inline_paragraph(style, runs);
  }
  // The leading letter keeps "#", "-", "1." or ">" at the start from being read as blocks.
  const std::string source = "x" + std::string(text);
  DocxTree tree = parse_docx_markdown(source, DocxTables::AsText);
  // Declared after the tree, so the iterator is destroyed before the nodes it walks.
  std::unique_ptr<cmark_iter, DocxIterFree> iter(cmark_iter_new(tree.get()));
  int strong = 0;
  int emphasis = 0;
  bool in_link = false;
  bool letter_removed = false;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const bool enter = event == CMARK_EVENT_ENTER;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_EMPH: emphasis = enter ? emphasis + 1 : std::max(emphasis - 1, 0); break;
      case CMARK_NODE_STRONG: strong = enter ? strong + 1 : std::max(strong - 1, 0); break;
      case CMARK_NODE_LINK:
        if (enter) {
          const char* url = cmark_node_get_url(node);
          // The link is added before its id is formed: the first one makes the size 1 and the id
          // "rId2", which is the id document_rels_xml gives to index 0.
          links.emplace_back(url ? url : "");
          runs += "<w:hyperlink r:id=\"rId" + std::to_string(links.size() + 1) + "\" w:history=\"1\">";
          in_link = true;
        } else {
          runs += "</w:hyperlink>";
          in_link = false;
        }
        break;
      case CMARK_NODE_TEXT:
      // HTML is not interpreted; its source goes through the escaping like any text and shows up
      // literally in the document.
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_CODE: {
        const char* literal = cmark_node_get_literal(node);
        std::string_view content = literal ? std::string_view(literal) : std::string_view{};
        // The added letter sits at the start of the first literal met. For "*a*" the source is
        // "x*a*", whose first text node is just "x" and gives no run. The flag keeps later text
        // that begins with "x" intact.
        if (!letter_removed) {
          letter_removed = true;
          if (content.starts_with('x')) content.remove_prefix(1);
          if (content.empty()) break;
        }
        // A code run carries its font alone, without the strong, emphasis or link formatting
        // around it.
        if (cmark_node_get_type(node) == CMARK_NODE_CODE) {
          runs += "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr><w:t xml:space=\"preserve\">" +
                  xml_escape(content) + "</w:t></w:r>";
        } else {
          runs += docx_text_run(content, strong, emphasis, in_link);
        }
        break;
      }
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: runs += "<w:r><w:br/></w:r>"; break;
      // Images have no case of their own, so their alternative text comes through as the text
      // nodes inside them.
      default: break;
    }
  }
  return inline_paragraph(style, runs);
}

void render_markdown_lines(std::string_view text, DocxLinks& links, std::string& body) {
  const std::size_t before = body.size();
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
    // Also removes the carriage return that a CR LF line keeps after the split at the line feed.
    line = docx_trim_end(line);
    const std::string_view trimmed = core::trim(line);
    if (trimmed.empty() || is_thematic_break(trimmed)) continue;
    line = docx_trim_start(line);
    if (auto heading = heading_of(line)) {
      body += render_inline_paragraph(heading->first, heading->second, links);
    } else if (line.starts_with("- ") || line.starts_with("* ")) {
      // The bullet is a character in the text, as is the number of a numbered item; no Word list
      // is made. Both tests need the space, so "*bold* text" is not taken for a bullet.
      body += render_inline_paragraph(std::nullopt, "\u2022 " + std::string(core::trim(line.substr(2))), links);
    } else if (auto item = numbered_item_of(line)) {
      body += render_inline_paragraph(std::nullopt, *item, links);
    } else {
      body += render_inline_paragraph(std::nullopt, line, links);
    }
  }
  if (body.size() == before) body += "<w:p/>";
}

core::Result<std::string> markdown_to_docx(std::string_view text) {
  DocxLinks links;
  std::string body;
  body.reserve(text.size() * 2);
  // The layout refers to the links and the body and views the text, so all three must outlive it.
  TableLayout layout(text, links, body);
  DocxTree tree = parse_docx_markdown(text, DocxTables::Read);
  std::unique_ptr<cmark_iter, DocxIterFree> iter(cmark_iter_new(tree.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const std::string_view kind = node_kind(node);
    const bool enter = event == CMARK_EVENT_ENTER;
    // Nodes of other kinds are passed over, because their text reaches the body through the line
    // stretches. Row and cell calls rely on enter_table having set the row line first.
    if (kind == "table") {
      enter ? layout.enter_table(node) : layout.exit_table(node);
    } else if (kind == "table_header" || kind == "table_row") {
      enter ? layout.enter_row(node) : layout.exit_row();
    } else if (kind == "table_cell" && enter) {
      layout.enter_cell();
    }
  }
  // Must run before the package is built: a summary without tables gets its entire body here, and
  // an empty one gets its single empty paragraph.
  layout.finish();
  return build_docx_package(body, links);
}

}  // namespace quorvil::summary
