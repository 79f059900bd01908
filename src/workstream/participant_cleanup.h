// The participant clean-up a model may append to its answer: the "<participant_cleanup>"
// blocks cut out of the answer before anything else reads it, the first one read, and its
// names accepted only when every one of them is safe to show for its label.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::workstream {

inline constexpr std::size_t kMaxCleanupBlockBytes = 65536;

// A label as the meeting app showed it, the roster names that may stand for it, and whether
// it is the local participant's.
struct ParticipantLabel {
  std::uint64_t id = 0;
  std::string label;
  std::vector<std::string> roster;
  bool local = false;
};

// One result of the model: a cleaned name for the label with that id, or none (not a person).
struct LabelAnswer {
  std::uint64_t id = 0;
  std::optional<std::string> name;
  friend bool operator==(const LabelAnswer&, const LabelAnswer&) = default;
};

struct StrippedCleanup {
  std::string text;                    // the answer without any clean-up block
  std::optional<std::string> content;  // the first block's trimmed content, when closed and small enough
};

// Every block cut out, from its opening tag to its closing tag or, unclosed, to the next
// "</summary>", "<summary>", "<todos>", "<citations>" or "<vocabulary_scores>" (else the end).
StrippedCleanup strip_participant_cleanup_blocks(std::string_view answer);

// {"results": [{"id": 0, "name": "Ana"}, ...]}; a key given twice, a wrong type or a missing
// `results` or `id` fails.
core::Result<std::vector<LabelAnswer>> read_label_answers(std::string_view content);

// All or nothing: one answer per query, each id a query's once, each name unchanged by the
// label cleaning and either a roster name of its query or a whole word of its label.
std::optional<std::vector<LabelAnswer>> validate_label_answers(const std::vector<ParticipantLabel>& queries,
                                                               const std::vector<LabelAnswer>& answers);

// Whether the name occurs in the label (both lower-cased) with no letter, digit or "_" right
// before or after it.
bool contains_name_as_word(std::string_view label, std::string_view name);

struct ParticipantCleanup {
  // By the label's text: its cleaned name, or none when it is not a person.
  std::map<std::string, std::optional<std::string>> names_by_label;
  // The cleaned names, each once ignoring letter case, in byte order of their lower-case form.
  std::vector<std::string> cleaned_names;
  friend bool operator==(const ParticipantCleanup&, const ParticipantCleanup&) = default;
};

// None without labels, without a readable block or when the answers fail the checks.
std::optional<ParticipantCleanup> read_participant_cleanup(const std::vector<ParticipantLabel>& labels,
                                                           const std::optional<std::string>& content);

}  // namespace quorvil::workstream
