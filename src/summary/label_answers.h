// Display names a model found in the meeting app's participant labels: the labels put to it,
// its answers, and the checks every answer must pass before any name is shown for a label.
// The meeting's summary request and the automatic speaker naming share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::summary {

// A label as the meeting app showed it, the roster names that may stand for it, and whether
// it is the local participant's.
struct ParticipantLabel {
  std::uint64_t id = 0;
  std::string label;
  std::vector<std::string> roster;
  bool local = false;
  friend bool operator==(const ParticipantLabel&, const ParticipantLabel&) = default;
};

// One result of the model: a cleaned name for the label with that id, or none (not a person).
struct LabelAnswer {
  std::uint64_t id = 0;
  std::optional<std::string> name;
  friend bool operator==(const LabelAnswer&, const LabelAnswer&) = default;
};

// Whether an answer may leave out its `name` (read as no name).
enum class AnswerName { Optional, Required };

// {"results": [{"id": 0, "name": "Ana"}, ...]} (each record also as the array of its values);
// unknown members are skipped; a key given twice, a wrong type or a missing `results` or `id`
// (or `name`, when required) fails.
core::Result<std::vector<LabelAnswer>> read_label_answers(std::string_view content,
                                                          AnswerName name = AnswerName::Optional);

// All or nothing: one answer per query, each id a query's once, each name unchanged by the
// label cleaning and either a roster name of its query or a whole word of its label.
std::optional<std::vector<LabelAnswer>> validate_label_answers(const std::vector<ParticipantLabel>& queries,
                                                               const std::vector<LabelAnswer>& answers);

// Whether the name occurs in the label (both lower-cased) with no letter, digit or "_" right
// before or after it.
bool contains_name_as_word(std::string_view label, std::string_view name);

}  // namespace quorvil::summary
