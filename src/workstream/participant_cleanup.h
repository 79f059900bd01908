// The participant clean-up a model may append to its answer: the "<participant_cleanup>"
// blocks cut out of the answer before anything else reads it, the first one read, and its
// names accepted only when every one of them is safe to show for its label.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "summary/label_answers.h"

namespace quorvil::workstream {

inline constexpr std::size_t kMaxCleanupBlockBytes = 65536;

struct StrippedCleanup {
  std::string text;                    // the answer without any clean-up block
  std::optional<std::string> content;  // the first block's trimmed content, when closed and small enough
};

// Every block cut out, from its opening tag to its closing tag or, unclosed, to the next
// "</summary>", "<summary>", "<todos>", "<citations>" or "<vocabulary_scores>" (else the end).
StrippedCleanup strip_participant_cleanup_blocks(std::string_view answer);

struct ParticipantCleanup {
  // By the label's text: its cleaned name, or none when it is not a person.
  std::map<std::string, std::optional<std::string>> names_by_label;
  // The cleaned names, each once ignoring letter case, in byte order of their lower-case form.
  std::vector<std::string> cleaned_names;
  friend bool operator==(const ParticipantCleanup&, const ParticipantCleanup&) = default;
};

// None without labels, without a readable block or when the answers fail the checks.
std::optional<ParticipantCleanup> read_participant_cleanup(const std::vector<summary::ParticipantLabel>& labels,
                                                           const std::optional<std::string>& content);

}  // namespace quorvil::workstream
