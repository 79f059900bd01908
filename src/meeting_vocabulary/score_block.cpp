/*
 * Takes the tagged JSON array of term scores out of a model's answer and accepts it whole or not
 * at all. Each element passes through small readers that throw BadBlock at the first value out of
 * shape, and the single catch in read_vocabulary_scores_block turns that into an error result, so
 * the exception does not leave it. The readers work on pointers into the parsed JSON, which has to
 * stay alive until the answers are built.
 */
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/json_strict.h"
#include "meeting_vocabulary/vocabulary_scores.h"

namespace quorvil::meeting_vocabulary {
namespace {

using core::Json;

constexpr std::string_view kOpenTag = "<vocabulary_scores>";
constexpr std::string_view kCloseTag = "</vocabulary_scores>";
constexpr std::array<std::string_view, 5> kRoleNames{"specific_entity", "person", "generic_concept",
                                                     "contextual_value", "uncertain"};

// A malformed answer; the whole block is refused.
struct BadBlock {};

std::size_t occurrences(std::string_view text, std::string_view tag) {
  std::size_t count = 0;
  for (std::size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + tag.size())) ++count;
  return count;
}

std::string text_of(const Json& value) {
  if (!value.is_string()) throw BadBlock{};
  return value.get<std::string>();
}

// A variant name as a string, or as an object holding only that name with null.
std::string variant_name(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  throw BadBlock{};
}

memory::MemoryEntryKind kind_of(const Json& value) {
  const std::string name = variant_name(value);
  if (name == "name") return memory::MemoryEntryKind::Name;
  if (name == "term") return memory::MemoryEntryKind::Term;
  throw BadBlock{};
}

std::string role_of(const Json& value) {
  std::string name = variant_name(value);
  for (auto known : kRoleNames)
    if (known == name) return name;
  throw BadBlock{};
}

int score_of(const Json& value) {
  // A number written as 80.0 is refused, because it parses as floating point; beyond that only the
  // five listed steps pass.
  if (!value.is_number_integer()) throw BadBlock{};
  const auto score = value.get<std::int64_t>();
  if (score != 0 && score != 20 && score != 50 && score != 80 && score != 95) throw BadBlock{};
  return static_cast<int>(score);
}

// The fields of an object (unknown keys refused) or of an array in field order: `required`
// leading fields must be there, the rest may be left out.
std::vector<const Json*> fields_of(const Json& value, std::span<const std::string_view> names, std::size_t required) {
  // The result has one slot per name, in the order of the names, whichever form the value took. A
  // null pointer marks a field left out, so callers may index the optional slots too.
  std::vector<const Json*> out(names.size(), nullptr);
  if (value.is_array()) {
    // For a score answer, with 5 required of 6 names, arrays of 5 or 6 elements pass.
    if (value.size() < required || value.size() > names.size()) throw BadBlock{};
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return out;
  }
  if (!value.is_object()) throw BadBlock{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    const auto at = std::find(names.begin(), names.end(), it.key());
    if (at == names.end()) throw BadBlock{};
    out[static_cast<std::size_t>(at - names.begin())] = &it.value();
  }
  for (std::size_t i = 0; i < required; ++i)
    if (!out[i]) throw BadBlock{};
  return out;
}

memory::MemoryAlias alias_of(const Json& value) {
  static constexpr std::array<std::string_view, 2> kNames{"term", "quote"};
  const auto fields = fields_of(value, kNames, 2);
  return memory::MemoryAlias{text_of(*fields[0]), text_of(*fields[1])};
}

ScoreAnswer answer_of(const Json& value) {
  static constexpr std::array<std::string_view, 6> kNames{"term", "kind", "role", "score", "quote", "aliases"};
  const auto fields = fields_of(value, kNames, 5);
  ScoreAnswer answer{text_of(*fields[0]), kind_of(*fields[1]), role_of(*fields[2]), score_of(*fields[3]),
                     text_of(*fields[4]), {}};
  if (const Json* aliases = fields[5]) {
    // Leaving the aliases out is fine, but an explicit null is not an array and refuses the block.
    if (!aliases->is_array()) throw BadBlock{};
    for (const auto& alias : *aliases) answer.aliases.push_back(alias_of(alias));
  }
  return answer;
}

}  // namespace

core::Result<std::vector<ScoreAnswer>> read_vocabulary_scores_block(std::string_view answer) {
  // A missing closing tag is accepted; a second tag of either sort would make the block's bounds
  // ambiguous.
  if (occurrences(answer, kOpenTag) != 1 || occurrences(answer, kCloseTag) > 1) {
    return core::fail(std::string(kScoresOmitted));
  }
  const std::size_t start = answer.find(kOpenTag) + kOpenTag.size();
  // With no closing tag after the start, find gives npos, the largest value, and the minimum
  // becomes the end of the answer. For "<vocabulary_scores>[]" the start is 19 and the end 21,
  // which leaves "[]" and so an empty list.
  const std::size_t end = std::min(answer.find(kCloseTag, start), answer.size());
  const std::string block = core::trim_unicode_whitespace(answer.substr(start, end - start));
  auto parsed = core::parse_json_unique_keys(block);
  if (!parsed || !parsed->is_array()) return core::fail(std::string(kScoresInvalid));
  std::vector<ScoreAnswer> answers;
  try {
    for (const auto& value : *parsed) answers.push_back(answer_of(value));
  } catch (const BadBlock&) {
    return core::fail(std::string(kScoresInvalid));
  }
  // The limit is tested after the elements are read, so a block that is both too long and
  // malformed is reported as invalid.
  if (answers.size() > kScoreAnswerLimit) return core::fail(std::string(kTooManyCandidates));
  return answers;
}

}  // namespace quorvil::meeting_vocabulary
