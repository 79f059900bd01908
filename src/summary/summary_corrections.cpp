/*
 * Applies the user's correction notes to summary text in two ways. In rendered Markdown only whole
 * items of a participant line change, found by an escaped and lower-cased lookup; in tagged text
 * the notes run over everything except complete reference tags. Escaping and item splitting belong
 * together: a comma inside a name is escaped, which keeps it from ending the item.
 */
#include "summary/summary_corrections.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/code_points.h"
#include "core/unicode_case.h"
#include "summary/languages.h"
#include "vocabulary/correction_text.h"

namespace quorvil::summary {
namespace {

bool is_ascii_punctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The lower-cased form of the item with its surrounding white space removed.
std::string item_key(std::string_view item) { return core::to_lower_unicode(core::trim_unicode_whitespace(item)); }

// The line's content and its ending (the carriage returns and line feeds at its end).
std::pair<std::string_view, std::string_view> split_ending(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  return {line.substr(0, end), line.substr(end)};
}

bool is_heading(std::string_view content) {
  const std::string trimmed = core::trim_unicode_whitespace(content);
  return !trimmed.empty() && trimmed.front() == '#';
}

// The participant line corrected by `replacements`; none when no item changed.
std::optional<std::string> corrected_participant_line(std::string_view content,
                                                      const std::map<std::string, std::string>& replacements,
                                                      std::size_t& replaced) {
  // Works in two passes: replace the matching items, then drop repeats, since a correction can
  // make two items the same person. "Dana Lee, Dana Li" with Lee corrected to Li becomes "Dana
  // Li", with one replacement counted.
  std::vector<std::string> items;
  bool changed = false;
  for (auto item : split_participant_items(content)) {
    auto found = replacements.find(item_key(item));
    // An item that already has the corrected spelling is not counted as a change.
    if (found != replacements.end() && found->second != item) {
      items.push_back(found->second);
      ++replaced;
      changed = true;
    } else {
      items.emplace_back(item);
    }
  }
  // Leaves before repeats are removed, so a line without a correction keeps its duplicates and
  // exact spacing.
  if (!changed) return std::nullopt;
  std::vector<std::string> seen;
  std::string out;
  for (const auto& item : items) {
    std::string key = item_key(item);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // These three become entities and the remaining ASCII punctuation gets a backslash, so "Li,
    // D." turns into "Li\, D\.". Bytes of multi-byte UTF-8 characters are outside the punctuation
    // ranges and pass unchanged.
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      if (is_ascii_punctuation(byte)) out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string_view> split_participant_items(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips the escaped character, so "A\, B, C" splits into "A\, B" and "C". The parts keep their
    // escapes and are views into the line, which must outlive them.
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == ',' && i + 1 < line.size() && line[i + 1] == ' ') {
      parts.push_back(line.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(line.substr(start));
  return parts;
}

CorrectedMarkdown apply_correction_notes_to_markdown(std::string_view markdown,
                                                     const std::vector<vocabulary::CorrectionNote>& notes) {
  if (notes.empty()) return {std::string(markdown), 0};
  std::map<std::string, std::string> replacements;
  for (const auto& note : notes) {
    // Originals are escaped and lowered to match the keys made from rendered items. When two notes
    // share an original, the later one wins.
    replacements[core::to_lower_unicode(escape_markdown_text(note.original))] = escape_markdown_text(note.corrected);
  }

  CorrectedMarkdown result;
  result.text.reserve(markdown.size());
  bool in_participants = false;
  std::size_t at = 0;
  while (at < markdown.size()) {
    std::size_t newline = markdown.find('\n', at);
    std::size_t next = newline == std::string_view::npos ? markdown.size() : newline + 1;
    const std::string_view line = markdown.substr(at, next - at);
    at = next;
    auto [content, ending] = split_ending(line);
    if (is_heading(content)) {
      // Another heading directly after the participants heading clears the state, so the first
      // line of that next section is not touched.
      in_participants = is_section_heading(content, SectionHeading::Participants);
    } else if (in_participants && !core::trim_unicode_whitespace(content).empty()) {
      // Only the first line with text after the heading is taken as the list; later lines of the
      // section are copied as they are.
      in_participants = false;
      if (auto corrected = corrected_participant_line(content, replacements, result.replaced)) {
        result.text += *corrected;
        // The original ending is put back, so "\r\n" files and a last line without a break keep
        // their form.
        result.text += ending;
        continue;
      }
    }
    result.text += line;
  }
  return result;
}

void apply_correction_notes_outside_references(std::string& text,
                                               const std::vector<vocabulary::CorrectionNote>& notes) {
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto open = rest.find("<@");
    if (open == std::string_view::npos) break;
    // Each stretch between tags is corrected separately, so a phrase interrupted by a tag does not
    // match across it.
    out += vocabulary::apply_correction_notes_to_text(rest.substr(0, open), notes);
    const auto close = rest.find('>', open);
    if (close == std::string_view::npos) {
      // Without a closing ">" this is no complete tag, so the rest is corrected below as ordinary
      // text.
      rest = rest.substr(open);
      break;
    }
    // Copied byte for byte: a replacement inside the digest or the Base64 would break the
    // reference.
    out += rest.substr(open, close + 1 - open);
    rest = rest.substr(close + 1);
  }
  if (!rest.empty()) out += vocabulary::apply_correction_notes_to_text(rest, notes);
  // Assigned only at the end because `rest` points into the old text.
  text = std::move(out);
}

}  // namespace quorvil::summary
