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
  for (const auto& addition : additions) {
    const std::string original = core::to_lower_unicode(addition.original);
    const std::string term = core::to_lower_unicode(addition.term);
    auto found = std::ranges::find_if(terms, [&](const SessionTerm& entry) {
      const std::string entry_term = core::to_lower_unicode(entry.term);
      return entry_term == original || core::to_lower_unicode(entry.original) == original || entry_term == term;
    });
    if (found == terms.end()) {
      if (terms.size() < kSessionTermLimit) terms.push_back(addition);
      continue;
    }
    if (found->original == found->term && addition.original != addition.term) found->original = addition.original;
    if (found->source != SessionTermSource::UserEdit || addition.source == SessionTermSource::UserEdit) {
      found->term = addition.term;
      found->source = addition.source;
      found->kind = addition.kind;
    }
    found->from_memory = found->from_memory || addition.from_memory;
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
    if (text.error().is_not_found()) return std::vector<SessionTerm>{};
    return std::unexpected(text.error());
  }
  auto terms = parse_session_vocabulary(*text);
  if (!terms) return std::unexpected(storage::SessionStorageError::json(terms.error().message));
  return std::move(*terms);
}

}  // namespace quorvil::vocabulary
