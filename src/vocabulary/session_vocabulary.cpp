/*
 * Turns a meeting's term list into JSON text and back, and folds new terms into a list held in
 * memory. Loading passes the file's text through the strict parse and reports parse failures as
 * storage errors. Merging changes the vector it is given and touches no file, so storing the
 * result is up to the caller.
 */
#include "vocabulary/session_vocabulary.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/json_strict.h"
#include "core/unicode_case.h"
#include "storage/session_record.h"

namespace quorvil::vocabulary {

std::string session_vocabulary_json(const std::vector<SessionTerm>& terms) {
  return core::to_pretty_json(core::to_json_value(terms));
}

void merge_session_terms(std::vector<SessionTerm>& terms, const std::vector<SessionTerm>& additions) {
  // Each entry's term and original in lower case, kept beside it as the entries change: an
  // addition is compared with every entry, which lower-cased both anew for each comparison.
  struct Lowered {
    std::string term;
    std::string original;
  };
  std::vector<Lowered> lowered;
  lowered.reserve(terms.size() + additions.size());
  for (const auto& entry : terms) lowered.push_back({core::to_lower_unicode(entry.term), core::to_lower_unicode(entry.original)});
  for (const auto& addition : additions) {
    const std::string original = core::to_lower_unicode(addition.original);
    const std::string term = core::to_lower_unicode(addition.term);
    // With an entry "Akme" to "Acme", an addition "acme" to "ACME Corp" matches because its
    // original equals the entry's term, and the entry then ends up as "Akme" to "ACME Corp".
    auto found = std::ranges::find_if(lowered, [&](const Lowered& entry) {
      return entry.term == original || entry.original == original || entry.term == term;
    });
    if (found == lowered.end()) {
      if (terms.size() < kSessionTermLimit) {
        terms.push_back(addition);
        // Both vectors grow together, since a position found in one indexes the other; this also
        // lets later additions of the same call match the new entry.
        lowered.push_back({term, original});
      }
      continue;
    }
    SessionTerm& entry = terms[static_cast<std::size_t>(found - lowered.begin())];
    // This compares the entry's old term, so it must run before the term is replaced below.
    if (entry.original == entry.term && addition.original != addition.term) {
      entry.original = addition.original;
      found->original = original;
    }
    if (entry.source != SessionTermSource::UserEdit || addition.source == SessionTermSource::UserEdit) {
      entry.term = addition.term;
      found->term = term;
      entry.source = addition.source;
      entry.kind = addition.kind;
    }
    entry.from_memory = entry.from_memory || addition.from_memory;
  }
}

core::Result<std::vector<SessionTerm>> parse_session_vocabulary(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<SessionTerm>>(value);
}

storage::StorageResult<std::vector<SessionTerm>> load_session_vocabulary(const storage::StorageRoot& root,
                                                                         std::string_view session_id) {
  auto text = storage::read_utf8_file(storage::session_data_dir(root, session_id) / "vocabulary.json");
  if (!text) {
    // Only a file that is not there counts as an empty list; other read failures go back to the
    // caller.
    if (text.error().is_not_found()) return std::vector<SessionTerm>{};
    return std::unexpected(text.error());
  }
  auto terms = parse_session_vocabulary(*text);
  if (!terms) return std::unexpected(storage::SessionStorageError::json(terms.error().message));
  return std::move(*terms);
}

}  // namespace quorvil::vocabulary
