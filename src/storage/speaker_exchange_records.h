// The records of an automatic speaker naming exchange as its receipt keeps them: the
// participants the speakers may be named after, the meeting app's accessibility labels with
// the display name found in each, and the naming service's verdict per speaker group.
//
// Every record refuses a key it does not know and a key given twice, names a missing required
// key, and is also accepted as an array holding its values in key order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_tree.h"

namespace quorvil::storage {

struct NamedCandidate {
  std::string name;
  std::vector<std::string> aliases;
  std::string connection;

  friend bool operator==(const NamedCandidate&, const NamedCandidate&) = default;
};

// Label text to the display name found in it (none: no name in that label).
using LabelNames = std::map<std::string, std::optional<std::string>>;

struct Labels {
  LabelNames local;
  LabelNames remote;
  bool omit_local = false;

  friend bool operator==(const Labels&, const Labels&) = default;
};

enum class ChoiceKind { Name, SharedConnection, Unresolved };

struct Choice {
  std::string group;
  ChoiceKind kind = ChoiceKind::Unresolved;
  std::optional<std::string> person;  // the person's name for ChoiceKind::Name

  friend bool operator==(const Choice&, const Choice&) = default;
};

struct Verdict {
  std::vector<Choice> assignments;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// A bare variant name, or an object whose single key is the name and whose value is null.
core::Result<ChoiceKind> read_choice_kind(const core::JsonNode& node);

// The receipt's "candidates" list, "labels" entry (null: none) and "verdict" entry.
core::Result<std::vector<NamedCandidate>> read_receipt_candidates(const core::JsonNode& node);
core::Result<std::optional<Labels>> read_receipt_labels(const core::JsonNode& node);
core::Result<Verdict> read_receipt_verdict(const core::JsonNode& node);

}  // namespace quorvil::storage
