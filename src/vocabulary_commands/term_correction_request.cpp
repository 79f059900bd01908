/*
 * Holds the checks and spelling comparisons that the correction pass is built on. A request is
 * judged on its spellings alone, while its stamp ties it to the meeting's files at one moment, so
 * two equal stamps mean the covered contents did not change in between. Whole-word matching goes
 * through the correction-note scan, and resolve_original_spelling walks terms and notes back to
 * the spelling they started from.
 */
#include "vocabulary_commands/term_correction_request.h"

#include <algorithm>
#include <set>

#include "core/json.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "vocabulary/correction_text.h"
#include "vocabulary_commands/meeting_files.h"

namespace quorvil::vocabulary_commands {

storage::StorageResult<std::string> correction_stamp(const storage::StorageRoot& root,
                                                     const TermCorrectionRequest& request) {
  auto folder = QV_TRY(meeting_folder(root, request.session_id));
  core::Sha256 digest;
  digest.update(core::to_compact_json(core::to_json_value(request)));
  for (const auto path : kStampedPaths) {
    digest.update(path);
    auto content = QV_TRY(read_meeting_file(folder, path));
    if (!content) {
      // The explicit length is needed: built from the literal alone, the view would end at the
      // zero byte and add nothing to the digest.
      digest.update(std::string_view("\0", 1));
      continue;
    }
    char header[9] = {'\x01'};
    auto length = static_cast<std::uint64_t>(content->size());
    // Writes the lowest byte first: 300 bytes, 0x012c, gives 2c 01 and six zeros after the leading
    // 0x01. An empty file thus still differs from a missing one, which adds a single 0x00.
    for (int i = 0; i < 8; ++i) header[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    digest.update(std::string_view(header, sizeof header));
    digest.update(*content);
  }
  return digest.hex();
}

bool eq_ignore_case(std::string_view a, std::string_view b) {
  return a == b || core::to_lower_unicode(a) == core::to_lower_unicode(b);
}

bool occurs_as_whole_word(std::string_view word, std::string_view text) {
  // Applies a throwaway note from `word` to a placeholder and counts the changes, so a word
  // matches here exactly when the notes scan would replace it.
  return vocabulary::count_correction_note_changes(text, {vocabulary::new_user_spelling_note(std::string(word), "__match__")}) > 0;
}

bool has_self_referencing_note(const std::vector<vocabulary::CorrectionNote>& notes) {
  return std::ranges::any_of(notes, [](const vocabulary::CorrectionNote& note) {
    // With "York" to "New York", a second application would turn "New York" into "New New York".
    return !eq_ignore_case(note.original, note.corrected) && occurs_as_whole_word(note.original, note.corrected);
  });
}

namespace {

bool in_normal_form(const std::string& spelling) {
  // A spelling that cannot be normalized fails, as does one that normalizing would alter.
  auto normal = memory::normalize_session_term(spelling);
  return normal && *normal == spelling;
}

}  // namespace

bool is_valid_term_correction(const TermCorrectionRequest& request, bool allow_without_variants) {
  const auto& variants = request.variants;
  if (variants.size() > kVariantLimit || (variants.empty() && !allow_without_variants)) return false;
  if (!in_normal_form(request.original) || !in_normal_form(request.canonical)) return false;
  if (!std::ranges::all_of(variants, in_normal_form)) return false;
  std::set<std::string> seen;
  for (const auto& variant : variants) {
    if (variant == request.canonical) return false;
    // Only ASCII letters are folded here, so "Foo" and "foo" collide while "É" and "é" count as
    // two variants.
    if (!seen.insert(core::to_lower_ascii(variant)).second) return false;
    // Refuses "York" for the canonical "New York", but lets "new york" through as a mere change of
    // case.
    if (!eq_ignore_case(variant, request.canonical) && occurs_as_whole_word(variant, request.canonical)) return false;
  }
  return true;
}

std::string resolve_original_spelling(const std::vector<vocabulary::SessionTerm>& terms,
                                      const std::vector<vocabulary::CorrectionNote>& notes, std::string_view spelling) {
  auto entry = std::ranges::find_if(terms, [&](const vocabulary::SessionTerm& term) {
    return eq_ignore_case(term.term, spelling) || eq_ignore_case(term.original, spelling);
  });
  // For an entry that was never respelled the caller's own casing comes back, not the entry's.
  if (entry != terms.end()) return entry->original == entry->term ? std::string(spelling) : entry->original;
  std::string current(spelling);
  std::set<std::string> seen;
  // The set of visited spellings ends a cycle: with "A" to "B" and "B" to "A", starting at "A"
  // goes to "B", returns to "A" and stops there. Notes that only change case are passed over in
  // the walk.
  while (seen.insert(core::to_lower_ascii(current)).second) {
    const std::string lowered = core::to_lower_unicode(current);
    auto note = std::ranges::find_if(notes, [&](const vocabulary::CorrectionNote& n) {
      return core::to_lower_unicode(n.corrected) == lowered && !eq_ignore_case(n.original, current);
    });
    if (note == notes.end()) break;
    current = note->original;
  }
  return current;
}

}  // namespace quorvil::vocabulary_commands
