/*
 * Finds JSON inside free text in two independent ways. The fence search walks whole lines and
 * returns the trimmed text between the first two fence lines. The bracket search finds an opening
 * bracket outside strings and counts depth until it returns to zero; the object and array
 * functions differ only in the bracket pair they pass.
 */
#include "workstream/json_candidates.h"

#include "core/json_outside_strings.h"
#include "core/text.h"
#include "summary/passage_text.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kFence = "```";

// The first `open` outside strings, up to the `close` that balances it (the other kind of
// bracket is not counted).
std::optional<JsonCandidate> first_balanced(std::string_view text, char open, char close) {
  const auto start = core::find_outside_json_strings(text, 0, [open](char c) { return c == open; });
  if (!start) return std::nullopt;
  std::size_t depth = 0;
  // The scan begins on the opening bracket itself, so depth is 1 before a closing one can lower
  // it. For x {"a":{}} the start is 2, depth runs 1, 2, 1, 0, and the end is 9, giving 8
  // characters.
  const auto end = core::find_outside_json_strings(text, *start, [&](char c) {
    if (c == open) ++depth;
    return c == close && --depth == 0;
  });
  // An opening bracket that never closes ends the search; a later one is not tried.
  if (!end) return std::nullopt;
  return JsonCandidate{*start, std::string(text.substr(*start, *end + 1 - *start))};
}

}  // namespace

std::optional<std::string> first_fenced_json_block(std::string_view text) {
  std::optional<std::size_t> content_start;
  bool tagged_json = false;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = summary::trim_whitespace(text.substr(line_start, line_end - line_start));
    if (line.starts_with(kFence)) {
      if (!content_start) {
        const std::string tag = core::to_lower_ascii(line.substr(kFence.size()));
        tagged_json = tag.empty() || tag == "json";
        content_start = line_end + 1;
      } else {
        // A first block with another tag ends the search, even when a JSON block follows it.
        if (!tagged_json) return std::nullopt;
        const std::size_t begin = std::min(*content_start, line_start);
        // The content is the lines between the fences without the last line break.
        const std::size_t end = line_start > begin ? line_start - 1 : begin;
        return std::string(summary::trim_whitespace(text.substr(begin, end - begin)));
      }
    }
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
  return std::nullopt;
}

std::optional<JsonCandidate> find_first_json_object(std::string_view text) { return first_balanced(text, '{', '}'); }

std::optional<JsonCandidate> find_first_json_array(std::string_view text) { return first_balanced(text, '[', ']'); }

std::optional<std::string> first_json_object(std::string_view text) {
  auto found = find_first_json_object(text);
  if (!found) return std::nullopt;
  return std::move(found->text);
}

std::optional<std::string> first_json_array(std::string_view text) {
  auto found = find_first_json_array(text);
  if (!found) return std::nullopt;
  return std::move(found->text);
}

}  // namespace quorvil::workstream
