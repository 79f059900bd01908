/*
 * Turns the JSON of one vocabulary change into the variant alternative its mode names, or into an
 * error message. The mode picks an empty alternative, fields_of builds a table of readers bound to
 * that alternative's members, and the table is run over an object's members or an array's
 * elements. Both forms share the table, so its order sets the array positions as well as the keys
 * listed in an error. The readers write through references into the change, so the change must
 * stay where it is until they have run.
 */
#include "vocabulary_commands/vocabulary_change_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>

namespace quorvil::vocabulary_commands {

namespace {

using core::Json;
using vocabulary::SessionTermKind;

// The position of a mode here picks its case in change_for_mode, so a reordered list needs the
// switch reordered with it.
constexpr std::array<std::string_view, 5> kModes = {"add", "reviewed", "undo", "edit", "remove"};
constexpr std::array<std::string_view, 2> kKinds = {"name", "term"};

// One field of a mode: its key, whether it must be given, and how its value is taken.
struct ChangeField {
  std::string_view key;
  bool required;
  // Stores the value in the change the field was built for; a failed status ends the whole read.
  std::function<core::Status(const Json&)> read;
};

// The lambda captures the target by reference, so the field may not outlive the change it was made
// from.
template <class T>
ChangeField required(std::string_view key, T& into) {
  return {key, true, [&into](const Json& value) -> core::Status {
            into = QV_TRY(core::read_json<T>(value));
            return {};
          }};
}

template <class T>
ChangeField optional(std::string_view key, std::optional<T>& into) {
  return {key, false, [&into](const Json& value) -> core::Status {
            // Null returns before the target is touched, so it stays nullopt just as if the key
            // had not been given.
            if (value.is_null()) return {};
            into = QV_TRY(core::read_json<T>(value));
            return {};
          }};
}

// Takes a kind in three forms: "term", {"term": null} or {"term": {}}, and the index 1 all give
// Term. The first two meet at the name comparison at the end, while an index returns at once.
core::Result<SessionTermKind> read_kind(const Json& value) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(core::invalid_value("map", "map with a single key"));
    const Json& unit = value.begin().value();
    // The single key is the kind's name and its value carries nothing, so null and an empty object
    // pass and {"name": 1} is refused.
    if (!unit.is_null() && !(unit.is_object() && unit.empty())) return std::unexpected(core::invalid_type(unit, "unit variant"));
    name = &value.begin().key();
  } else if (value.is_number_integer()) {
    // A negative integer is not held as unsigned and ends in the same range error as 2; the
    // unsigned test comes first so that -1 is not converted to a huge index.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() < kKinds.size()) {
      return value.get<std::uint64_t>() == 0 ? SessionTermKind::Name : SessionTermKind::Term;
    }
    return std::unexpected(core::invalid_value(core::describe_json_value(value), "variant index 0 <= i < 2"));
  } else {
    return std::unexpected(core::invalid_type(value, "string or map"));
  }
  if (*name == kKinds[0]) return SessionTermKind::Name;
  if (*name == kKinds[1]) return SessionTermKind::Term;
  return std::unexpected(core::unknown_variant(*name, kKinds));
}

ChangeField kind_field(SessionTermKind& into) {
  return {"kind", true, [&into](const Json& value) -> core::Status {
            into = QV_TRY(read_kind(value));
            return {};
          }};
}

// Builds the field table for the alternative the change holds now. Assigning another alternative
// to the change afterwards would leave the readers pointing at destroyed members.
std::vector<ChangeField> fields_of(SessionVocabularyChange& change) {
  return std::visit(
      [](auto& c) -> std::vector<ChangeField> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::same_as<C, VocabularyAddChange>) {
          return {required("term", c.term), kind_field(c.kind), optional("original", c.original), optional("meaning", c.meaning)};
        } else if constexpr (std::same_as<C, VocabularyReviewedChange>) {
          return {required("terms", c.terms)};
        } else if constexpr (std::same_as<C, VocabularyUndoChange>) {
          return {required("token", c.token)};
        } else if constexpr (std::same_as<C, VocabularyEditChange>) {
          return {required("original", c.original), required("expectedTerm", c.expected_term), required("term", c.term),
                  kind_field(c.kind), optional("aliases", c.aliases), optional("meaning", c.meaning)};
        } else {
          return {required("original", c.original), required("expectedTerm", c.expected_term)};
        }
      },
      change);
}

// Indexed by the variant's index, so the order must match the alternatives of
// SessionVocabularyChange; used for error text alone.
constexpr std::array<std::string_view, 5> kVariantNames = {"Add", "Reviewed", "Undo", "Edit", "Remove"};

// Runs the reader of each given key, then looks for required fields that were not given. An
// unknown key or a bad value is therefore reported before a missing field: an undo with only "x"
// fails on `x`, not on the absent `token`.
core::Status read_members(std::vector<ChangeField>& fields, const std::vector<std::pair<std::string, const Json*>>& members) {
  std::vector<std::string_view> keys;
  for (const auto& field : fields) keys.push_back(field.key);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : members) {
    auto at = std::ranges::find(keys, key);
    if (at == keys.end()) return std::unexpected(core::unknown_field(key, keys));
    const auto index = static_cast<std::size_t>(at - keys.begin());
    QV_TRY(fields[index].read(*value));
    seen[index] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(core::missing_field(fields[i].key));
  }
  return {};
}

// Reads fields by position. Optional fields stand last in the tables, so they can be left off the
// end: "add" takes two to four elements after its mode. With ["edit", "a", "b"] the third field is
// required but absent, which gives length 2 against a variant with 6 elements.
core::Status read_elements(std::vector<ChangeField>& fields, std::span<const Json> elements, std::size_t mode) {
  if (elements.size() > fields.size()) {
    return std::unexpected(core::invalid_length(elements.size(), "fewer elements in array"));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < elements.size()) {
      QV_TRY(fields[i].read(elements[i]));
    } else if (fields[i].required) {
      return std::unexpected(core::invalid_length(
          i, fmt::format("struct variant SessionVocabularyChange::{} with {} element{}", kVariantNames[mode],
                         fields.size(), fields.size() == 1 ? "" : "s")));
    }
  }
  return {};
}

core::Result<SessionVocabularyChange> change_for_mode(const Json& tag) {
  if (!tag.is_string()) return std::unexpected(core::invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  auto at = std::ranges::find(kModes, name);
  if (at == kModes.end()) return std::unexpected(core::unknown_variant(name, kModes));
  switch (at - kModes.begin()) {
    case 0: return VocabularyAddChange{};
    case 1: return VocabularyReviewedChange{};
    case 2: return VocabularyUndoChange{};
    case 3: return VocabularyEditChange{};
    default: return VocabularyRemoveChange{};
  }
}

}  // namespace

core::Result<SessionVocabularyChange> read_session_vocabulary_change(const Json& value) {
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(core::invalid_type(value, "internally tagged enum SessionVocabularyChange"));
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(core::missing_field("mode"));
    auto change = QV_TRY(change_for_mode(value[0]));
    auto fields = fields_of(change);
    // Without the mode, element 0 lines up with field 0, and the lengths in errors count fields
    // only.
    std::vector<Json> rest(value.begin() + 1, value.end());
    QV_TRY(read_elements(fields, rest, change.index()));
    return change;
  }
  std::vector<std::pair<std::string, const Json*>> members;
  const Json* tag = nullptr;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "mode") {
      tag = &it.value();
    } else {
      members.emplace_back(it.key(), &it.value());
    }
  }
  // Looked at before any other member, since without a mode there is no table to judge the members
  // by.
  if (!tag) return std::unexpected(core::missing_field("mode"));
  // Sorting fixes which of several bad members is reported first, whatever order the object yields
  // them in.
  std::ranges::sort(members, {}, &std::pair<std::string, const Json*>::first);
  auto change = QV_TRY(change_for_mode(*tag));
  auto fields = fields_of(change);
  QV_TRY(read_members(fields, members));
  return change;
}

}  // namespace quorvil::vocabulary_commands
