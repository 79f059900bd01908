// The account's meetings with content, newest first, and the start-up pass that marks the
// meetings a crash or quit left mid-way as failed. Blocking routines of the store; they take no
// lock of the session manager (their callers hold the account-switch read guard).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Migrates each meeting folder, keeps those with content and a readable session.json, sorted
// by createdAt (descending, byte by byte, stable). Not signed in: an empty list.
storage::StorageResult<std::vector<storage::SessionMetadata>> list_session_metadata(const storage::StorageRoot& root,
                                                                  std::optional<std::size_t> limit);

struct ListedSession {
  storage::SessionMetadata record;
  std::size_t transcript_line_count = 0;  // as count_transcript_lines gives it
};

// The same list with each meeting's transcript line count, each transcript read once.
storage::StorageResult<std::vector<ListedSession>> list_sessions_with_line_counts(const storage::StorageRoot& root,
                                                                         std::optional<std::size_t> limit);

// Sets every listed meeting in recording, paused, processing or executing to error; the
// number set. The first failure stops the pass.
storage::StorageResult<std::size_t> reconcile_interrupted_sessions(const storage::StorageRoot& root);

// The reconciliation as the start-up and an account switch run it: a count above 0 prints
// "[startup] reconciled N interrupted session(s) to Error" to standard output, a failure
// "[startup] failed to reconcile interrupted sessions: ..." to standard error.
void reconcile_and_report_interrupted_sessions(const storage::StorageRoot& root);

}  // namespace quorvil::sessions
