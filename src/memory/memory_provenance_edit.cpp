/*
 * Keeps the provenance of an entry in step with edits of that entry. record_memory_edit_provenance
 * starts from the entry's provenance, or builds one for an entry that has none, stamps the edit
 * and then has the stored quotes respelled to the new term.
 */
#include "core/clock.h"
#include "core/code_points.h"
#include "memory/memory_store.h"
#include "vocabulary/correction_text.h"

namespace quorvil::memory {
namespace {

constexpr std::size_t kQuoteLimit = 360;

// Counts code points, not bytes, so a cut never splits a UTF-8 sequence: with a limit of 360, a
// text of 361 two-byte letters comes back as 360 letters in 720 bytes.
std::string cut_to_characters(const std::string& text, std::size_t limit) {
  std::u32string points = core::utf8_to_code_points(text);
  if (points.size() <= limit) return text;
  points.resize(limit);
  return core::code_points_to_utf8(points);
}

}  // namespace

MemoryOrigin hand_edit_origin() {
  return MemoryOrigin{MemoryActor::User, MemoryFileLocation{}, core::unix_millis(core::now_utc()), std::nullopt};
}

void respell_memory_provenance(MemoryProvenance& provenance,
                               const std::vector<std::pair<std::string, std::string>>& spelling_pairs) {
  std::vector<vocabulary::CorrectionNote> notes;
  // Pairs with equal spellings add no note, but the texts below still go through the length cut.
  for (const auto& [old_spelling, new_spelling] : spelling_pairs)
    if (old_spelling != new_spelling) notes.push_back({old_spelling, new_spelling, "", std::nullopt, std::nullopt});
  const auto respell = [&](const std::string& text) {
    return cut_to_characters(vocabulary::apply_correction_notes_to_text(text, notes), kQuoteLimit);
  };
  if (provenance.example_context) provenance.example_context = respell(*provenance.example_context);
  for (auto& alias : provenance.aliases) alias.quote = respell(alias.quote);
}

MemoryProvenance record_memory_edit_provenance(const MemoryEntry& entry, const MemoryOrigin& origin,
                                               const std::string& new_term) {
  MemoryProvenance provenance;
  if (entry.provenance) {
    provenance = *entry.provenance;
  } else {
    // An entry without provenance gets its origin from its source alone, with no time of addition,
    // since none is known.
    const bool by_user = entry.source == MemorySource::Manual || entry.source == MemorySource::UserEdit;
    provenance.added = MemoryOrigin{by_user ? MemoryActor::User : MemoryActor::Quorvil, LegacyLocation{entry.source},
                                    std::nullopt, std::nullopt};
  }
  // Only the last edit is replaced; an `added` origin already on the entry survives each later
  // edit.
  provenance.last_edited = origin;
  respell_memory_provenance(provenance, {{entry.term, new_term}});
  return provenance;
}

}  // namespace quorvil::memory
