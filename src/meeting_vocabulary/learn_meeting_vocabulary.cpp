/*
 * Picks the terms worth learning from a meeting's scored vocabulary and records them under a key
 * derived from the terms themselves. The account, the speaker state and the scores are looked up
 * in turn, and the first one missing ends the call. Loading and building the entries happen before
 * the optional lock, which then covers just the attempt check and the recording.
 */
#include "meeting_vocabulary/learn_meeting_vocabulary.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/log.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "memory/learned_terms.h"
#include "memory/meeting_record.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"

namespace quorvil::meeting_vocabulary {
namespace {

using memory::ScoredTerm;

std::size_t alias_count(const ScoredTerm& term) { return term.provenance ? term.provenance->aliases.size() : 0; }

// The chosen terms, then the previously saved strong terms that carry aliases.
std::vector<const ScoredTerm*> learned_list(const memory::Selection& selection) {
  auto list = memory::select_learned_terms(selection.terms);
  std::set<std::string> seen;
  for (const auto* term : list) seen.insert(core::to_lower_unicode(term->term));
  std::vector<const ScoredTerm*> extra;
  for (const auto& term : selection.terms)
    if (term.strong() && term.previously_saved && alias_count(term) > 0) extra.push_back(&term);
  // Terms with more aliases come first, then higher scores; the stable sort keeps the selection's
  // order for ties.
  std::stable_sort(extra.begin(), extra.end(), [](const ScoredTerm* a, const ScoredTerm* b) {
    if (alias_count(*a) != alias_count(*b)) return alias_count(*a) > alias_count(*b);
    return a->score > b->score;
  });
  for (const auto* term : extra)
    if (seen.insert(core::to_lower_unicode(term->term)).second) list.push_back(term);
  return list;
}

std::string scored_key(const std::string& session_id, const std::vector<memory::MemoryEntry>& entries) {
  // Equal terms in the same order give the same key, whatever their kind or provenance. The JSON
  // form keeps ["ab","c"] apart from ["a","bc"], which plain joining would not.
  core::Json terms = core::Json::array();
  for (const auto& entry : entries) terms.push_back(entry.term);
  return "session:" + session_id + ":scored:" + core::sha256_hex(terms.dump());
}

}  // namespace

void learn_meeting_vocabulary(host::AppHandle app, const storage::StorageRoot& root, const std::string& session_id,
                              const std::optional<storage::BatchAttemptRef>& attempt,
                              std::shared_ptr<memory::MemoryJobContext> context) {
  if (!context) context = memory::new_memory_job_context();
  if (!context->account) return;
  auto speakers = speaker_evidence::load_speaker_state(root, session_id);
  if (!speakers) return;
  auto selection = memory::load_vocabulary_selection(root, session_id, speakers->lines);
  if (!selection) {
    core::log::warn(memory::kMemoryLearningTarget, kUnscoredNotLearned, {{"error", selection.error().message}});
    return;
  }
  // A selection that loaded but holds nothing is no failure, so it ends without a warning.
  if (!*selection) return;

  std::vector<memory::MemoryEntry> entries;
  for (const auto* term : learned_list(**selection)) {
    memory::MemoryEntry entry{term->term, term->kind, term->source, term->provenance};
    if (entry.provenance) memory::refresh_meeting_title(entry.provenance->added, root);
    entries.push_back(std::move(entry));
  }
  const std::string key = scored_key(session_id, entries);
  const auto record = [&] {
    // The metadata is loaded only as a test: nothing is recorded for a meeting whose metadata
    // cannot be read. With an attempt, this runs under the lock too.
    if (!storage::load_session_metadata(root, session_id)) return;
    memory::record_meeting_vocabulary(app, *context, key, session_id, std::nullopt, std::nullopt, entries);
  };
  if (!attempt) {
    record();
    return;
  }
  // Held over both the check and the recording, so that no other holder of this lock can replace
  // the attempt between them.
  std::lock_guard lock(storage::speaker_storage_lock());
  if (storage::batch_attempt_is_current(*attempt, root, session_id)) record();
}

}  // namespace quorvil::meeting_vocabulary
