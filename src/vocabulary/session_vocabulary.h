// A meeting's term list, `data/vocabulary.json`: the spellings its corrections established,
// each with the spelling that stood in the text and the one to use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary {

enum class SessionTermKind { Name, Term };
constexpr auto json_variants(SessionTermKind) {
  return core::variants<SessionTermKind>("VocabularyKind",
                                         {{SessionTermKind::Name, "name"}, {SessionTermKind::Term, "term"}});
}

enum class SessionTermSource { Manual, Correction, Speaker, UserEdit, Terminology };
constexpr auto json_variants(SessionTermSource) {
  return core::variants<SessionTermSource>("MemoryEntrySource", {{SessionTermSource::Manual, "manual"},
                                                                 {SessionTermSource::Correction, "correction"},
                                                                 {SessionTermSource::Speaker, "speaker"},
                                                                 {SessionTermSource::UserEdit, "user_edit"},
                                                                 {SessionTermSource::Terminology, "terminology"}});
}

struct SessionTerm {
  std::string original;
  std::string term;
  SessionTermKind kind = SessionTermKind::Term;
  SessionTermSource source = SessionTermSource::Correction;
  bool from_memory = false;

  friend bool operator==(const SessionTerm&, const SessionTerm&) = default;
  static constexpr auto fields() {
    return core::record<SessionTerm>("SessionTerm", core::field("original", &SessionTerm::original),
                                     core::field("term", &SessionTerm::term), core::field("kind", &SessionTerm::kind),
                                     core::field("source", &SessionTerm::source),
                                     core::field("fromMemory", &SessionTerm::from_memory))
        .or_sequence();
  }
};

inline constexpr std::size_t kSessionTermLimit = 200;

// The file's bytes: two-space indentation, all five keys of every entry.
std::string session_vocabulary_json(const std::vector<SessionTerm>& terms);
// Each addition updates the first entry whose term or original is its original, or whose term is
// its term (Unicode case ignored), never overwriting a user's spelling with another source's;
// otherwise it is appended while the list holds fewer than 200 entries.
void merge_session_terms(std::vector<SessionTerm>& terms, const std::vector<SessionTerm>& additions);

// A key given twice, a missing key or anything after the array fails.
core::Result<std::vector<SessionTerm>> parse_session_vocabulary(std::string_view text);
// A missing file is the empty list; a read failure the Io error, a parse failure the Json one.
storage::StorageResult<std::vector<SessionTerm>> load_session_vocabulary(const storage::StorageRoot& root,
                                                                         std::string_view session_id);

}  // namespace quorvil::vocabulary
