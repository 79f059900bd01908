/*
 * Cuts Markdown into numbered pages by finding marker lines and taking the text between them. The
 * entry points decode to code points and trim first; find_markers then walks the line starts with
 * a matcher such as slide_comment or sheet_heading, and pages_between turns the markers into
 * pages. A kind of document without markers falls back to a single page. Positions are code point
 * offsets into the trimmed text, and results go back to UTF-8 when a page is built.
 */
#include "vocabulary/markdown_pages.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "core/code_points.h"

namespace quorvil::vocabulary {
namespace {

using Text = std::u32string_view;

// One page marker: where its match starts and ends, the number it names and its title.
struct Marker {
  std::size_t start = 0;
  // Stands on the line feed that closes the marker or at the end of the text, never after the line
  // feed; find_markers relies on this to step to the next line.
  std::size_t end = 0;
  // Empty when the marker names no number or one that does not fit; the page then gets its
  // position among the markers.
  std::optional<std::uint32_t> number;
  std::optional<std::u32string> title;
};

std::string utf8(Text text) { return core::code_points_to_utf8(text); }
std::string trimmed(Text text) { return utf8(core::trim_unicode_whitespace(text)); }

bool is_line_start(Text text, std::size_t at) { return at == 0 || text[at - 1] == U'\n'; }
std::size_t line_end(Text text, std::size_t from) {
  auto at = text.find(U'\n', from);
  return at == Text::npos ? text.size() : at;
}
std::size_t skip_whitespace(Text text, std::size_t from) {
  while (from < text.size() && core::is_unicode_whitespace(text[from])) ++from;
  return from;
}
// Also accepts digits outside ASCII. ascii_number refuses those, so a heading written with them
// still starts a page but is numbered by position.
bool is_digit(char32_t c) { return core::is_unicode_alphanumeric(c) && !core::is_unicode_alphabetic(c); }
bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// An unsigned 32-bit number written with the digits 0 to 9 only.
std::optional<std::uint32_t> ascii_number(Text digits) {
  std::string ascii;
  for (char32_t c : digits) {
    if (c < U'0' || c > U'9') return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // Catches an empty run and overflow: "4294967296" is one more than 32 bits hold and gives none.
  if (ec != std::errc{} || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

// After white space that may run over line ends (started at `from`, at least `min` of it):
// the rest of a line holding at least one character, as a regular expression's greedy `\s+(.+)$`
// finds it. Returns where that rest begins.
std::optional<std::size_t> rest_after_whitespace(Text text, std::size_t from, std::size_t min) {
  std::size_t end = skip_whitespace(text, from);
  // Tries the end of the white space first and then gives characters back, as a backtracking
  // expression would. That matters where the white space runs to the end of the text: for "#" and
  // two tabs, with from 1 and min 1, index 3 is past the end and 2 is returned.
  for (std::size_t k = end + 1; k-- > from + min;) {
    if (k < text.size() && text[k] != U'\n') return k;
  }
  return std::nullopt;
}

// Each line start at or after `from` that `match` accepts, matches not overlapping.
template <typename Match>
std::vector<Marker> find_markers(Text text, Match match) {
  // Matchers read text[at] directly, so the text must not be empty or end in a line feed. The
  // trimming in the entry points provides for this.
  std::vector<Marker> markers;
  std::size_t at = 0;
  while (at <= text.size()) {
    if (is_line_start(text, at)) {
      if (auto marker = match(text, at)) {
        markers.push_back(std::move(*marker));
        // A match may span several lines, for example a "#" whose title stands further down, so
        // the walk resumes after the match and not after the line it began on.
        at = markers.back().end + 1;
        continue;
      }
    }
    auto next = text.find(U'\n', at);
    if (next == Text::npos) break;
    at = next + 1;
  }
  return markers;
}

// The content after each marker up to the next one, trimmed; the number the marker names or
// its position.
std::vector<ParsedPage> pages_between(Text text, const std::vector<Marker>& markers) {
  // Text before the first marker ends up in no page here; document_sections takes care of that
  // part itself.
  std::vector<ParsedPage> pages;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    std::size_t stop = i + 1 < markers.size() ? markers[i + 1].start : text.size();
    // The lengths are unsigned, so begin is held at or below stop to keep the subtraction from
    // wrapping around.
    std::size_t begin = std::min(markers[i].end, stop);
    ParsedPage page;
    // Numbers are taken as written, without sorting or removing duplicates: markers naming 5 and
    // then nothing give pages 5 and 2.
    page.page = markers[i].number.value_or(static_cast<std::uint32_t>(i + 1));
    if (markers[i].title) page.title = trimmed(*markers[i].title);
    page.content = trimmed(text.substr(begin, stop - begin));
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<ParsedPage> one_page(Text text) { return {ParsedPage{1, std::nullopt, trimmed(text)}}; }

// "<!-- Slide number: N -->" alone on its line (blanks around it, a carriage return at its end).
std::optional<Marker> slide_comment(Text text, std::size_t at) {
  std::size_t end = line_end(text, at);
  Text line = text.substr(at, end - at);
  if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  constexpr Text kOpen = U"<!-- Slide number: ";
  constexpr Text kClose = U" -->";
  // The length test demands at least one character between the two parts. "<!-- Slide number: -->"
  // passes both other tests by sharing one space, but its 22 characters are fewer than 19 + 4, and
  // the subtraction below would wrap.
  if (!line.starts_with(kOpen) || !line.ends_with(kClose) || line.size() <= kOpen.size() + kClose.size()) {
    return std::nullopt;
  }
  Text digits = line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size());
  for (char32_t c : digits) {
    if (c < U'0' || c > U'9') return std::nullopt;
  }
  // Digits too large for 32 bits still make a marker, only without a number.
  return Marker{at, end, ascii_number(digits), std::nullopt};
}

// "# Slide N" with an optional ": title".
std::optional<Marker> slide_heading(Text text, std::size_t at) {
  if (text[at] != U'#') return std::nullopt;
  // White space may include line feeds here and before the number, so "#" on one line and "Slide
  // 2" on the next also match.
  std::size_t word = skip_whitespace(text, at + 1);
  if (word == at + 1 || text.substr(word, 5) != U"Slide") return std::nullopt;
  std::size_t digits = skip_whitespace(text, word + 5);
  if (digits == word + 5) return std::nullopt;
  std::size_t digits_end = digits;
  while (digits_end < text.size() && is_digit(text[digits_end])) ++digits_end;
  if (digits_end == digits) return std::nullopt;
  Marker marker{at, digits_end, ascii_number(text.substr(digits, digits_end - digits)), std::nullopt};
  if (digits_end < text.size() && text[digits_end] == U':') {
    // The title may follow on a later line: "# Slide 3:", a blank line and "Intro" give the title
    // "Intro", and the marker then ends after "Intro".
    if (auto rest = rest_after_whitespace(text, digits_end + 1, 0)) {
      marker.end = line_end(text, *rest);
      marker.title = std::u32string(text.substr(*rest, marker.end - *rest));
      return marker;
    }
  }
  // Without a title the digits have to end the line: "# Slide 4 Plan" is no marker.
  if (digits_end < text.size() && text[digits_end] != U'\n') return std::nullopt;
  return marker;
}

std::vector<ParsedPage> split_slides(Text text) {
  // The first kind of marker that occurs decides alone: with number comments present, "# Slide N"
  // headings and separators stay ordinary content.
  if (auto comments = find_markers(text, slide_comment); !comments.empty()) {
    auto pages = pages_between(text, comments);
    for (auto& page : pages) {
      std::string_view first(page.content);
      first = first.substr(0, first.find('\n'));
      if (first.ends_with('\r')) first.remove_suffix(1);
      // The comment names no title, so a heading on the slide's first line lends its own. The line
      // also stays in the content.
      if (first.starts_with("# ")) {
        auto title = core::trim_unicode_whitespace(first.substr(2));
        if (!title.empty()) page.title = std::move(title);
      }
    }
    return pages;
  }
  if (auto headings = find_markers(text, slide_heading); !headings.empty()) return pages_between(text, headings);
  constexpr Text kSeparator = U"<!-- slide -->";
  if (text.find(kSeparator) == Text::npos) return one_page(text);
  std::vector<ParsedPage> pages;
  std::size_t from = 0;
  // Position counts empty pieces too, so two separators in a row between "a" and "b" give pages 1
  // and 3.
  for (std::uint32_t position = 1;; ++position) {
    auto at = text.find(kSeparator, from);
    Text piece = text.substr(from, at == Text::npos ? Text::npos : at - from);
    if (auto content = trimmed(piece); !content.empty()) pages.push_back({position, std::nullopt, std::move(content)});
    if (at == Text::npos) break;
    from = at + kSeparator.size();
  }
  return pages;
}

// "## name" or "## Sheet: name" on its own line.
std::optional<Marker> sheet_heading(Text text, std::size_t at) {
  std::size_t end = line_end(text, at);
  Text line = text.substr(at, end - at);
  if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
  if (!line.starts_with(U"##") || line.find(U'\r') != Text::npos) return std::nullopt;
  std::size_t blanks = 2;
  while (blanks < line.size() && is_blank(line[blanks])) ++blanks;
  // Without a blank after the two signs it is no sheet heading, which also rules out "### name".
  if (blanks == 2) return std::nullopt;
  Text rest = line.substr(blanks);
  if (rest.starts_with(U"Sheet:")) {
    Text name = rest.substr(6);
    // "## Sheet: Budget" is titled "Budget". A bare "## Sheet:" has nothing left to name and falls
    // through to the title "Sheet:".
    if (!name.empty()) return Marker{at, end, std::nullopt, std::u32string(core::trim_unicode_whitespace(name))};
  }
  // The blanks give one character back when nothing else follows them.
  if (rest.empty() && blanks < 4) return std::nullopt;
  return Marker{at, end, std::nullopt, std::u32string(core::trim_unicode_whitespace(rest))};
}

std::vector<ParsedPage> split_sheets(Text text) {
  auto headings = find_markers(text, sheet_heading);
  if (headings.empty()) return one_page(text);
  return pages_between(text, headings);
}

// "#" and white space (possibly over line ends), then the title to its line's end.
std::optional<Marker> section_heading(Text text, std::size_t at) {
  if (text[at] != U'#') return std::nullopt;
  // At least one white space character is required, so "## Part" starts no section and stays in
  // the content of the section around it.
  auto rest = rest_after_whitespace(text, at + 1, 1);
  if (!rest) return std::nullopt;
  std::size_t end = line_end(text, *rest);
  return Marker{at, end, std::nullopt, std::u32string(text.substr(*rest, end - *rest))};
}

std::vector<ParsedPage> document_sections(Text text) {
  auto headings = find_markers(text, section_heading);
  if (headings.empty()) return one_page(text);
  std::vector<ParsedPage> pages;
  if (auto lead = trimmed(text.substr(0, headings.front().start)); !lead.empty()) {
    pages.push_back({1, std::nullopt, std::move(lead)});
  }
  for (auto& page : pages_between(text, headings)) {
    // Renumbered because an untitled lead page shifts the rest: with a lead, the first heading's
    // page is 2, not 1.
    page.page = static_cast<std::uint32_t>(pages.size() + 1);
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace

std::vector<ParsedPage> split_document_sections(std::string_view markdown) {
  auto points = core::utf8_to_code_points(markdown);
  // The view looks into points, which therefore has to live until the pages have been built.
  Text text = core::trim_unicode_whitespace(Text(points));
  if (text.empty()) return {};
  return document_sections(text);
}

std::vector<ParsedPage> split_converted_markdown(std::string_view markdown, std::string_view extension) {
  auto points = core::utf8_to_code_points(markdown);
  Text text = core::trim_unicode_whitespace(Text(points));
  if (text.empty()) return {};
  if (extension == "ppt" || extension == "pptx") return split_slides(text);
  if (extension == "xls" || extension == "xlsx" || extension == "xlsm") return split_sheets(text);
  if (extension == "doc" || extension == "docx") return document_sections(text);
  // Kinds without page markers of their own, such as pdf and html, end here as page 1.
  return one_page(text);
}

}  // namespace quorvil::vocabulary
