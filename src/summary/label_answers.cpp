/*
 * Turns a model's JSON reply into label answers and decides whether the set may be used.
 * read_label_answers looks at shape and types alone, so its result does not say whether the ids or
 * names fit the labels asked about. validate_label_answers then holds that list against the
 * queries and hands it back whole or not at all.
 */
#include "summary/label_answers.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "core/code_points.h"
#include "core/json_read.h"
#include "core/json_tree.h"
#include "core/unicode_case.h"
#include "summary/speaker_labels.h"

namespace quorvil::summary {
namespace {

using core::JsonNode;

// The members of a record given as an object (unknown keys skipped) or as the array of its
// values in key order; the first `required` keys must be there.
core::Result<std::vector<const JsonNode*>> answer_record(const JsonNode& node, std::string_view record,
                                                         std::span<const std::string_view> keys, std::size_t required) {
  std::vector<const JsonNode*> found(keys.size(), nullptr);
  if (node.kind == JsonNode::Kind::Array) {
    if (node.elements.size() > keys.size()) {
      return std::unexpected(core::invalid_length(node.elements.size(), fmt::format("struct {} with {} elements", record, keys.size())));
    }
    // The pointers lead into `node`, so the tree must outlive the result. An array shorter than
    // `keys` leaves the trailing entries null, which fails only when one of them is required.
    for (std::size_t i = 0; i < node.elements.size(); ++i) found[i] = &node.elements[i];
  } else {
    found = QV_TRY(core::record_members(node, record, keys, core::UnknownMembers::Skipped));
  }
  QV_TRY(core::require_members(found, keys, required));
  return found;
}

core::Result<LabelAnswer> read_label_answer(const JsonNode& node, AnswerName name) {
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "name"};
  auto found = QV_TRY(answer_record(node, "LabelAnswer", kKeys, name == AnswerName::Required ? 2 : 1));
  LabelAnswer answer;
  answer.id = QV_TRY(core::node_u64(*found[0]));
  if (found[1] && found[1]->kind != JsonNode::Kind::Null) answer.name = QV_TRY(core::node_string(*found[1]));
  return answer;
}

bool is_name_boundary_character(char32_t c) { return c == U'_' || core::is_unicode_alphanumeric(c); }

}  // namespace

core::Result<std::vector<LabelAnswer>> read_label_answers(std::string_view content, AnswerName name) {
  static constexpr std::array<std::string_view, 1> kKeys = {"results"};
  const JsonNode root = QV_TRY(core::parse_json_tree(content));
  auto found = QV_TRY(answer_record(root, "Response", kKeys, 1));
  std::vector<LabelAnswer> answers;
  for (const auto& element : QV_TRY(core::node_array(*found[0]))) answers.push_back(QV_TRY(read_label_answer(element, name)));
  return answers;
}

std::optional<std::vector<LabelAnswer>> validate_label_answers(const std::vector<ParticipantLabel>& queries,
                                                               const std::vector<LabelAnswer>& answers) {
  if (answers.size() != queries.size()) return std::nullopt;
  std::vector<bool> answered(queries.size(), false);
  for (const auto& answer : answers) {
    // The id serves as a position in `queries`, and the range test comes first because it guards
    // the index into `answered`. With the sizes equal, refusing repeats means each query is
    // answered exactly once.
    if (answer.id >= queries.size() || answered[answer.id]) return std::nullopt;
    answered[answer.id] = true;
    if (!answer.name) continue;
    const std::string& name = *answer.name;
    if (clean_participant_label(name) != name) return std::nullopt;
    const ParticipantLabel& query = queries[answer.id];
    if (std::find(query.roster.begin(), query.roster.end(), name) != query.roster.end()) continue;
    // The exact-case search comes on top of the word test, which ignores case: for the label `ana
    // (Guest)` the name `Ana` passes the word test but is refused here unless the roster lists it.
    if (query.label.find(name) == std::string::npos || !contains_name_as_word(query.label, name)) return std::nullopt;
  }
  return answers;
}

bool contains_name_as_word(std::string_view label, std::string_view name) {
  const std::u32string haystack = core::utf8_to_code_points(core::to_lower_unicode(label));
  const std::u32string needle = core::utf8_to_code_points(core::to_lower_unicode(name));
  if (needle.empty()) return false;
  // Moves on by one character after a hit inside a longer word. For `Ann` in `Joanna Ann` the hit
  // at 2 follows an `o`; the one at 7 has a space before it and the end after it, so the answer is
  // true.
  for (auto at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + 1)) {
    const bool clear_before = at == 0 || !is_name_boundary_character(haystack[at - 1]);
    const std::size_t after = at + needle.size();
    const bool clear_after = after == haystack.size() || !is_name_boundary_character(haystack[after]);
    if (clear_before && clear_after) return true;
  }
  return false;
}

}  // namespace quorvil::summary
