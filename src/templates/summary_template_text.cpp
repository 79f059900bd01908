/*
 * Supplies the built-in template texts and the text operations that the other template code builds
 * on. A starter is made by rendering a language's document with its headings, and the line-ending
 * and marker functions bring file text and starters into the same form so that they can be
 * compared byte for byte. Marker detection and removal share one line splitter and one test for a
 * marker line. Custom text goes through a size check, comment removal and tag escaping, in that
 * order.
 */
#include "templates/summary_template_text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/code_points.h"
#include "core/text.h"
#include "templates/prompt_templates.h"
#include "templates/starter_translations.h"

namespace quorvil::templates {
namespace {

// The HTML comment inside the block is addressed to the person editing the file and is stripped
// before the text goes into a prompt. Its mention of {{action_items}} does not count as the
// marker, since comments are ignored and the line holds other words.
constexpr std::string_view kDefaultStructureDocument = R"doc(# Summary structure

The structure a meeting summary follows when neither the meeting nor the account has a template of its own.

```text
<!-- {{app_name}} meeting summary template.
     Edit the headings and the guidance below freely, then save — new meeting
     summaries will follow this structure. Text in (parentheses) is instruction
     to the AI: it says what to write there, and is never printed.
     Keep the {{action_items}} line if you want {{app_name}} to insert your
     action items; move it to change where they appear, or delete it to leave
     them out. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 sentences: topic, outcome, next step. No bullets. Do NOT repeat details covered in sections below.)
{{decisions_heading}}
- (WHAT was explicitly agreed - standalone facts only, no rationale, no action, no risk. A decision requires clear agreement in the transcript; if a topic was only proposed, debated, or left pending, it is NOT a decision - put it under Outstanding Items.)
{{outstanding_items_heading}}
- (WHAT is unresolved - open questions, proposals not yet agreed, and topics explicitly left pending. State the status, e.g. "proposed", "pending", "no conclusion reached". Not decisions or tasks. Include responsible party if known.)
{{risks_mitigation_heading}}
- (WHAT could go wrong and HOW to prevent it - only items not already captured as decisions or tasks)

{{action_items}}
```
)doc";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z; bytes of non-ASCII characters must match exactly.
bool equal_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Every occurrence of `tag` (ASCII case ignored) gets its angle brackets escaped, letters kept.
std::string escape_tag(std::string_view text, std::string_view tag) {
  std::string out;
  std::size_t at = 0;
  // Adding to `at`, not subtracting from the text's size, avoids unsigned wraparound when the text
  // is shorter than the tag. The tail too short to hold a tag is copied after the loop.
  while (at + tag.size() <= text.size()) {
    if (equal_ascii_ci(text.substr(at, tag.size()), tag)) {
      out += "&lt;";
      // Takes the tag's inside from the text and not from `tag`, so "</Summary>" becomes
      // "&lt;/Summary&gt;". The tag must include both brackets, or the length would be wrong.
      out.append(text.substr(at + 1, tag.size() - 2));
      out += "&gt;";
      at += tag.size();
    } else {
      out.push_back(text[at++]);
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string_view default_summary_structure_document() { return kDefaultStructureDocument; }

std::string builtin_summary_starter(std::string_view language_code) {
  const summary::Language* chosen = &summary::built_in_languages().front();
  for (const summary::Language& language : summary::built_in_languages())
    if (equal_ascii_ci(language.code, language_code)) chosen = &language;
  const auto& h = chosen->headings;
  std::string_view document = starter_translation(chosen->code);
  // A language without a translated document still gets its own headings, placed in the default
  // document with its English guidance.
  if (document.empty()) document = kDefaultStructureDocument;
  auto body = render_prompt_template(document, {{"app_name", std::string(kProductName)},
                                                                {"meeting_summary_heading", h.meeting_summary},
                                                                {"executive_summary_heading", h.executive_summary},
                                                                {"decisions_heading", h.decisions},
                                                                {"outstanding_items_heading", h.outstanding_items},
                                                                {"risks_mitigation_heading", h.risks_mitigation}});
  if (!body) {
    std::fputs("Bundled summary starter must contain a fenced block\n", stderr);
    std::abort();
  }
  // The trimmed result has no final line feed, which is what lets it equal a saved file after
  // normalize_template_line_endings.
  return core::trim_unicode_whitespace(*body);
}

std::string normalize_template_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips a CR only when an LF follows; a lone CR is kept. "a\r\nb\n" becomes "a\nb", and
    // "a\n\n" becomes "a\n" because just one final line feed goes.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

constexpr std::string_view kActionItemsMarker = "{{action_items}}";

// What happens to a CR before a line's LF: it stays in the line, or goes with the line ending.
enum class LineCr { Kept, Dropped };

// Lines split at LF.
std::vector<std::string_view> template_lines(std::string_view text, LineCr cr) {
  // The lines are views into `text`, which must outlive them. There is at least one line: empty
  // text gives one empty line, and "a\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // The last line has no LF after it, so a CR at its end is content and stays in both modes.
    if (cr == LineCr::Dropped && !last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (last) return lines;
    at = end + 1;
  }
}

// Trimming lets an indented marker count, as well as one with a CR left at its end.
bool is_marker_line(std::string_view line) { return core::trim_unicode_whitespace(line) == kActionItemsMarker; }

}  // namespace

std::string trim_trailing_whitespace(std::string_view text) {
  // Works on code points because some Unicode spaces, such as U+3000, take several bytes in UTF-8.
  std::u32string points = core::utf8_to_code_points(text);
  std::size_t end = points.size();
  while (end > 0 && core::is_unicode_whitespace(points[end - 1])) --end;
  points.resize(end);
  return core::code_points_to_utf8(points);
}

bool has_action_items_marker_line(std::string_view text) {
  // Held in a named string because the lines below point into it.
  const std::string visible = strip_html_comments(text);
  for (std::string_view line : template_lines(visible, LineCr::Kept))
    if (is_marker_line(line)) return true;
  return false;
}

std::string remove_action_items_marker(std::string_view text) {
  std::string out;
  // Tracks whether a line has been written, which an empty `out` could not tell: with text that
  // begins with a blank line, the line feed after it would be lost.
  bool first = true;
  for (std::string_view line : template_lines(text, LineCr::Dropped)) {
    // Comments are not stripped here, so a marker alone on a line inside a comment is dropped too.
    // "A\r\n{{action_items}}\r\nB" becomes "A\nB\n".
    if (is_marker_line(line)) continue;
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  out = trim_trailing_whitespace(out);
  out.push_back('\n');
  return out;
}

std::optional<std::string> sanitize_custom_summary_template(std::string_view text) {
  // Measures the text as received, so comments count towards the cap; exactly 8192 bytes is still
  // accepted.
  if (text.size() > kCustomTemplateByteCap) {
    std::fprintf(stderr, "[summary_template] custom template is %zu bytes (cap %zu) — using bundled default\n", text.size(),
                 kCustomTemplateByteCap);
    return std::nullopt;
  }
  std::string out = core::trim_unicode_whitespace(strip_html_comments(text));
  if (out.empty()) return std::nullopt;
  // These names are escaped in both opening and closing form, so that template text cannot be
  // taken for the start or end of one of the prompt's own blocks.
  for (std::string_view name : {"summary", "todos", "title", "output_locale"}) {
    out = escape_tag(out, fmt::format("<{}>", name));
    out = escape_tag(out, fmt::format("</{}>", name));
  }
  return out;
}

}  // namespace quorvil::templates
