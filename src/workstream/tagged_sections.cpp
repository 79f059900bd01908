/*
 * Reads and removes tagged blocks in a model's answer by plain text search, without parsing
 * nesting or attributes. The two strip functions copy the text between blocks while a cursor moves
 * past each closing tag, and they differ in how they treat an unclosed block. The locale lookup
 * builds on the general section reader and hands the raw section text to the language table.
 */
#include "workstream/tagged_sections.h"

#include "summary/passage_text.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kOutputLocaleOpen = "<output_locale>";
constexpr std::string_view kOutputLocaleClose = "</output_locale>";
constexpr std::string_view kScoresOpen = "<vocabulary_scores>";
constexpr std::string_view kScoresClose = "</vocabulary_scores>";

std::string opening_tag(std::string_view name) { return "<" + std::string(name) + ">"; }
std::string closing_tag(std::string_view name) { return "</" + std::string(name) + ">"; }

}  // namespace

std::optional<std::string> extract_tagged_section(std::string_view text, std::string_view name) {
  const std::string open = opening_tag(name);
  const auto start = text.find(open);
  // The search for the closing tag starts at the beginning of the text, not after the opening tag.
  // In "<a>x</a>" the opening tag ends at 3 and the closing tag starts at 4, so one character,
  // "x", is returned.
  const auto close = text.find(closing_tag(name));
  if (start == std::string_view::npos || close == std::string_view::npos || close < start + open.size()) {
    return std::nullopt;
  }
  return std::string(text.substr(start + open.size(), close - start - open.size()));
}

std::string strip_output_locale_blocks(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto open = text.find(kOutputLocaleOpen, at);
    if (open == std::string_view::npos) break;
    const auto close = text.find(kOutputLocaleClose, open + kOutputLocaleOpen.size());
    // Leaving here keeps `at` before the unclosed tag, so the final append copies the tag and all
    // that follows it.
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    at = close + kOutputLocaleClose.size();
  }
  out.append(text.substr(at));
  return std::string(summary::trim_whitespace(out));
}

std::string strip_vocabulary_scores_blocks(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find(kScoresOpen, at);
    if (open == std::string_view::npos) break;
    // The text before the block is saved before the closing tag is looked for, so
    // "A<vocabulary_scores>{" still gives "A".
    out.append(text.substr(at, open - at));
    const auto close = text.find(kScoresClose, open + kScoresOpen.size());
    if (close == std::string_view::npos) return out;
    at = close + kScoresClose.size();
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

const summary::Language* output_locale_from_response(std::string_view text) {
  const auto section = extract_tagged_section(text, "output_locale");
  if (!section) return nullptr;
  return summary::normalize_language_code(*section);
}

}  // namespace quorvil::workstream
