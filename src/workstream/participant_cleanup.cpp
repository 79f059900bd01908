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

core::Result<LabelAnswer> read_label_answer(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "name"};
  auto found = QV_TRY(core::record_members(node, "LabelAnswer", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 1));
  LabelAnswer answer;
  answer.id = QV_TRY(core::node_u64(*found[0]));
  if (found[1] && found[1]->kind != JsonNode::Kind::Null) answer.name = QV_TRY(core::node_string(*found[1]));
  return answer;
}

bool is_word_character(char32_t c) { return c == U'_' || core::is_unicode_alphanumeric(c); }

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

core::Result<std::vector<LabelAnswer>> read_label_answers(std::string_view content) {
  static constexpr std::array<std::string_view, 1> kKeys = {"results"};
  const JsonNode root = QV_TRY(core::parse_json_tree(content));
  auto found = QV_TRY(core::record_members(root, "Response", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 1));
  std::vector<LabelAnswer> answers;
  for (const auto& element : QV_TRY(core::node_array(*found[0]))) answers.push_back(QV_TRY(read_label_answer(element)));
  return answers;
}

std::optional<std::vector<LabelAnswer>> validate_label_answers(const std::vector<ParticipantLabel>& queries,
                                                               const std::vector<LabelAnswer>& answers) {
  if (answers.size() != queries.size()) return std::nullopt;
  std::vector<bool> answered(queries.size(), false);
  for (const auto& answer : answers) {
    if (answer.id >= queries.size() || answered[answer.id]) return std::nullopt;
    answered[answer.id] = true;
    if (!answer.name) continue;
    const std::string& name = *answer.name;
    if (summary::clean_participant_label(name) != name) return std::nullopt;
    const ParticipantLabel& query = queries[answer.id];
    if (std::find(query.roster.begin(), query.roster.end(), name) != query.roster.end()) continue;
    if (query.label.find(name) == std::string::npos || !contains_name_as_word(query.label, name)) return std::nullopt;
  }
  return answers;
}

bool contains_name_as_word(std::string_view label, std::string_view name) {
  const std::u32string haystack = core::utf8_to_code_points(core::to_lower_unicode(label));
  const std::u32string needle = core::utf8_to_code_points(core::to_lower_unicode(name));
  if (needle.empty()) return false;
  for (auto at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + needle.size())) {
    const bool clear_before = at == 0 || !is_word_character(haystack[at - 1]);
    const std::size_t after = at + needle.size();
    const bool clear_after = after == haystack.size() || !is_word_character(haystack[after]);
    if (clear_before && clear_after) return true;
  }
  return false;
}

std::optional<ParticipantCleanup> read_participant_cleanup(const std::vector<ParticipantLabel>& labels,
                                                           const std::optional<std::string>& content) {
  if (labels.empty() || !content) return std::nullopt;
  auto answers = read_label_answers(*content);
  if (!answers) return std::nullopt;
  auto accepted = validate_label_answers(labels, *answers);
  if (!accepted) return std::nullopt;
  ParticipantCleanup cleanup;
  std::map<std::string, std::string> name_by_lower;
  for (const auto& answer : *accepted) {
    cleanup.names_by_label.insert_or_assign(labels[answer.id].label, answer.name);
    if (answer.name) name_by_lower.try_emplace(core::to_lower_unicode(*answer.name), *answer.name);
  }
  for (auto& [lower, name] : name_by_lower) cleanup.cleaned_names.push_back(std::move(name));
  return cleanup;
}

}  // namespace quorvil::workstream
