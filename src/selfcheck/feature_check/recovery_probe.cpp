/*
 * Reads probe and prefix records through their declared fields, adding the null and missing-key
 * handling around them, and answers the two readback questions on cue word and digests.
 */
#include "selfcheck/feature_check/recovery_probe.h"

#include "core/json_read.h"

namespace quorvil::selfcheck::feature {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the heard word is lowered, so the cue constant must itself stay lowercase.
bool equals_cue_word(std::string_view word) {
  if (word.size() != kRecoveryCueWord.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(word[i]) != kRecoveryCueWord[i]) return false;
  }
  return true;
}

}  // namespace

// Null is a success holding no prefix; a malformed prefix is an error, never an empty result.
core::Result<std::optional<Prefix>> read_optional_prefix(const core::Json& value) {
  if (value.is_null()) return std::optional<Prefix>();
  auto prefix = core::read_json<Prefix>(value);
  if (!prefix) return std::unexpected(prefix.error());
  return std::optional<Prefix>(std::move(*prefix));
}

core::Result<RecoveryProbe> read_recovery_probe(const core::Json& value) {
  // The prefix may be null but never left out.
  if (value.is_object() && !value.contains("pcm")) return core::fail("missing field `pcm`");
  return core::read_json<RecoveryProbe>(value);
}

// Whole words only: "Amber, go" matches, "ambers" does not. A digit or a non-ASCII byte ends a
// word, so "amber2" matches as well.
bool transcript_has_cue_word(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::size_t start = 0;
    while (start < line.size()) {
      while (start < line.size() && !is_ascii_letter(line[start])) ++start;
      std::size_t end = start;
      while (end < line.size() && is_ascii_letter(line[end])) ++end;
      if (end > start && equals_cue_word(std::string_view(line).substr(start, end - start))) return true;
      start = end;
    }
  }
  return false;
}

// Digests are compared as text, so a difference in hex letter case counts as unequal.
bool artifact_digests_equal(const ArtifactDigests& expected, const ArtifactDigests& actual) {
  return expected.wav == actual.wav && expected.transcript == actual.transcript && expected.receipt == actual.receipt &&
         expected.metadata == actual.metadata;
}

}  // namespace quorvil::selfcheck::feature
