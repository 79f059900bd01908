// The `change` argument of `change_session_vocabulary`: one change of a meeting's vocabulary,
// named by its "mode" ("add", "reviewed", "undo", "edit", "remove") with that mode's fields
// beside it, or an array of the mode and the fields in their order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/record.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::vocabulary_commands {

struct AliasSpellingEdit {
  std::string original;
  std::string term;
  bool operator==(const AliasSpellingEdit&) const = default;
  static constexpr auto fields() {
    return core::record<AliasSpellingEdit>("AliasSpellingEdit", core::field("original", &AliasSpellingEdit::original),
                                           core::field("term", &AliasSpellingEdit::term))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct VocabularyAddChange {
  std::string term;
  vocabulary::SessionTermKind kind = vocabulary::SessionTermKind::Term;
  std::optional<std::string> original;
  std::optional<std::string> meaning;
  bool operator==(const VocabularyAddChange&) const = default;
};
struct VocabularyReviewedChange {
  std::vector<std::string> terms;
  bool operator==(const VocabularyReviewedChange&) const = default;
};
struct VocabularyUndoChange {
  std::string token;
  bool operator==(const VocabularyUndoChange&) const = default;
};
struct VocabularyEditChange {
  std::string original;
  std::string expected_term;
  std::string term;
  vocabulary::SessionTermKind kind = vocabulary::SessionTermKind::Term;
  std::optional<std::vector<AliasSpellingEdit>> aliases;
  std::optional<std::string> meaning;
  bool operator==(const VocabularyEditChange&) const = default;
};
struct VocabularyRemoveChange {
  std::string original;
  std::string expected_term;
  bool operator==(const VocabularyRemoveChange&) const = default;
};

using SessionVocabularyChange = std::variant<VocabularyAddChange, VocabularyReviewedChange, VocabularyUndoChange,
                                             VocabularyEditChange, VocabularyRemoveChange>;

// The change, or the reader's message ("missing field `mode`", "unknown field `x`, expected
// ...", "unknown variant ...", "invalid type: ...", "invalid length ..."). An object's keys are
// read in byte order and unknown ones refused; optional fields take null as absent; a kind is
// "name" or "term", {"name": null}, or 0 and 1.
core::Result<SessionVocabularyChange> read_session_vocabulary_change(const core::Json& value);

}  // namespace quorvil::vocabulary_commands

namespace quorvil::core {

// The command argument's reader; the bridge puts its message after "invalid args `change` for
// command `change_session_vocabulary`: ".
template <>
struct JsonRead<vocabulary_commands::SessionVocabularyChange> {
  static Result<vocabulary_commands::SessionVocabularyChange> read(const Json& value) {
    return vocabulary_commands::read_session_vocabulary_change(value);
  }
};

}  // namespace quorvil::core
