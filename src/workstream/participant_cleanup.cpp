/*
 * Cuts the clean-up blocks out of a model's answer in one forward pass, then turns the first
 * block's content into names by label. The two public functions run in that order: the stripped
 * content is the optional text that the second one parses, validates and folds into a map and a
 * list of names. Any step that fails there gives no clean-up at all, not a partial one.
 */
#include "workstream/participant_cleanup.h"

#include <algorithm>
#include <array>

#include "core/code_points.h"
#include "core/json_tree.h"
#include "core/unicode_case.h"
#include "summary/passage_text.h"
#include "summary/speaker_labels.h"

namespace quorvil::workstream {
namespace {

using core::JsonNode;

constexpr std::string_view kCleanupOpen = "<participant_cleanup>";
constexpr std::string_view kCleanupClose = "</participant_cleanup>";
constexpr std::array<std::string_view, 5> kUnclosedEnds = {"</summary>", "<summary>", "<todos>", "<citations>",
                                                           "<vocabulary_scores>"};

// The next occurrence of a needle at or after a position that only grows: each needle's
// position is searched again only once the cursor has passed it, so a whole scan is linear.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : m_text(text), m_needle(needle) {}

  // Callers must pass positions that never decrease, since a hit behind the cursor is forgotten
  // and an exhausted needle is never searched again.
  std::size_t next(std::size_t from) {
    if (m_found != std::string_view::npos && m_found >= from) return m_found;
    if (m_exhausted) return std::string_view::npos;
    m_found = m_text.find(m_needle, from);
    m_exhausted = m_found == std::string_view::npos;
    return m_found;
  }

 private:
  std::string_view m_text;
  std::string_view m_needle;
  std::size_t m_found = std::string_view::npos;
  bool m_exhausted = false;
};

}  // namespace

StrippedCleanup strip_participant_cleanup_blocks(std::string_view answer) {
  StrippedCleanup out;
  ForwardFinder opening(answer, kCleanupOpen);
  ForwardFinder closing(answer, kCleanupClose);
  std::vector<ForwardFinder> ends;
  for (const auto end : kUnclosedEnds) ends.emplace_back(answer, end);
  bool first = true;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = opening.next(at);
    if (open == std::string_view::npos) break;
    out.text.append(answer.substr(at, open - at));
    const std::size_t content_start = open + kCleanupOpen.size();
    const std::size_t close = closing.next(content_start);
    if (close != std::string_view::npos) {
      const std::string_view content = answer.substr(content_start, close - content_start);
      // Size is measured before trimming. An oversized or unclosed first block leaves the content
      // empty, and later blocks are cut out but not read in its place.
      if (first && content.size() <= kMaxCleanupBlockBytes) out.content = std::string(summary::trim_whitespace(content));
      at = close + kCleanupClose.size();
    } else {
      std::size_t end = answer.size();
      for (auto& finder : ends) end = std::min(end, finder.next(content_start));
      at = end;
    }
    first = false;
  }
  out.text.append(answer.substr(at));
  return out;
}

std::optional<ParticipantCleanup> read_participant_cleanup(const std::vector<summary::ParticipantLabel>& labels,
                                                           const std::optional<std::string>& content) {
  if (labels.empty() || !content) return std::nullopt;
  auto answers = summary::read_label_answers(*content);
  if (!answers) return std::nullopt;
  auto accepted = summary::validate_label_answers(labels, *answers);
  if (!accepted) return std::nullopt;
  ParticipantCleanup cleanup;
  std::map<std::string, std::string> name_by_lower;
  for (const auto& answer : *accepted) {
    // The id serves as a position in labels, so accepted ids must be below its size.
    cleanup.names_by_label.insert_or_assign(labels[answer.id].label, answer.name);
    // The first spelling wins when names differ only in letter case.
    if (answer.name) name_by_lower.try_emplace(core::to_lower_unicode(*answer.name), *answer.name);
  }
  for (auto& [lower, name] : name_by_lower) cleanup.cleaned_names.push_back(std::move(name));
  return cleanup;
}

}  // namespace quorvil::workstream
