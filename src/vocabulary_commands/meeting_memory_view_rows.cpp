// The operations the meeting memory view is built from: notes in force, occurrence counts, the
// undo check, and the filtering and ordering of its rows.
#include <algorithm>
#include <mutex>

#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/memory_merge_write.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "vocabulary/correction_text.h"
#include "vocabulary_commands/meeting_memory_view.h"

namespace quorvil::vocabulary_commands {

namespace {

// Corrected side of each probe note: it differs from the spelling searched for, so a place that
// already holds the settled spelling counts as a change.
constexpr std::string_view kOccurrenceProbe = "__vocabulary_occurrence__";

bool user_source(memory::MemorySource source) {
  return source == memory::MemorySource::Manual || source == memory::MemorySource::UserEdit;
}

// The position of the first selected term equal to `term` ignoring ASCII case.
std::optional<std::size_t> selection_position(const std::optional<memory::Selection>& selection, std::string_view term) {
  // Without a selection no learned row has a position, so keep_selected_entries drops all of them.
  if (!selection) return std::nullopt;
  const std::string lower = core::to_lower_ascii(term);
  for (std::size_t i = 0; i < selection->terms.size(); ++i) {
    if (core::to_lower_ascii(selection->terms[i].term) == lower) return i;
  }
  return std::nullopt;
}

}  // namespace

// Both sides of a note are looked up in the lowered list, so a listed "JOHN" drops the note "Jon"
// to "John". A note that changes only case, such as "acme" to "Acme", counts as differing and
// stays unless listed.
std::vector<vocabulary::CorrectionNote> find_unlisted_note(const std::vector<vocabulary::CorrectionNote>& notes,
                                                           const std::vector<std::string>& spellings) {
  std::set<std::string> listed;
  for (const auto& spelling : spellings) listed.insert(core::to_lower_unicode(spelling));
  std::vector<vocabulary::CorrectionNote> kept;
  for (const auto& note : notes) {
    if (note.original == note.corrected) continue;
    if (listed.contains(core::to_lower_unicode(note.original)) || listed.contains(core::to_lower_unicode(note.corrected))) continue;
    kept.push_back(note);
  }
  return kept;
}

std::uint64_t count_vocabulary_occurrences(std::string_view text, const std::vector<vocabulary::CorrectionNote>& notes) {
  std::vector<vocabulary::CorrectionNote> probes;
  std::set<std::string> taken;
  for (const auto& note : notes) {
    // The equality test comes first, so a note that changes nothing does not take its spelling
    // away from a later one. "Jon" to "John" and "Johan" to "JOHN" give one probe, for "John", and
    // its places are not counted twice.
    if (note.original == note.corrected || !taken.insert(core::to_lower_unicode(note.corrected)).second) continue;
    probes.push_back({note.corrected, std::string(kOccurrenceProbe), "", std::nullopt, std::nullopt});
  }
  if (probes.empty()) return 0;
  return vocabulary::count_correction_note_changes(text, probes);
}

core::Result<bool> memory_undo_available(std::int64_t expected_user, const std::string& token) {
  // This guard and then the memory lock are held until return, so the account compared here is the
  // one whose token is read.
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return std::unexpected(core::Error{std::string(memory::kSignInForMemory), {}});
  if (*account.scope() != expected_user) return std::unexpected(core::Error{std::string(memory::kAccountChanged), {}});
  std::lock_guard memory_guard(memory::memory_lock());
  auto current = memory::memory_undo_token(memory::memory_dir(expected_user));
  if (!current) return std::unexpected(core::Error{memory::memory_issue_code(current.error()), {}});
  // A memory without an undo token answers false, not an error.
  return current->has_value() && **current == token;
}

void keep_selected_entries(std::vector<MemoryViewEntry>& rows, const std::optional<memory::Selection>& selection) {
  std::erase_if(rows, [&](const MemoryViewEntry& row) {
    if (row.from_memory || user_source(row.entry.source)) return false;
    return !selection_position(selection, row.entry.term);
  });
}

void order_memory_view_entries(std::vector<MemoryViewEntry>& rows, const std::optional<memory::Selection>& selection) {
  struct Other {
    std::size_t position;
    MemoryViewEntry row;
  };
  std::vector<Other> others;
  std::vector<MemoryViewEntry> remembered;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].from_memory) {
      remembered.push_back(std::move(rows[i]));
    } else {
      others.push_back({i, std::move(rows[i])});
    }
  }
  const auto rank = [&](const Other& other) {
    // Later rows get the smaller number: of 5 rows, user rows at positions 1 and 4 get 4 and 1, so
    // position 4 comes first. Moved-from rows still count in rows.size() until the clear below.
    if (user_source(other.row.entry.source)) return std::pair<int, std::size_t>{0, rows.size() - other.position};
    auto at = selection_position(selection, other.row.entry.term);
    // Learned rows missing from the selection share one rank behind the selected ones, and the
    // stable sort keeps their order.
    return std::pair<int, std::size_t>{at ? 1 : 2, at.value_or(0)};
  };
  std::ranges::stable_sort(others, [&](const Other& a, const Other& b) { return rank(a) < rank(b); });
  rows.clear();
  // The cap falls on the sorted others before the remembered rows are added: 12 others and 3
  // remembered give 13 rows, without the two ranked last.
  for (std::size_t i = 0; i < others.size() && i < 10; ++i) rows.push_back(std::move(others[i].row));
  for (auto& row : remembered) rows.push_back(std::move(row));
}

}  // namespace quorvil::vocabulary_commands
