/*
 * Reads the account's meetings from their folders and, in a separate pass, settles what an earlier
 * process left unfinished. list_sessions_with_line_counts does the scan: it migrates each folder,
 * filters by content, loads the record, then sorts and cuts the list.
 * reconcile_interrupted_sessions first completes vocabulary changes and recovers recordings, and
 * only then uses that same listing to find meetings in a busy state and set them to Error.
 * reconcile_and_report_interrupted_sessions wraps the pass and turns its result into trace lines.
 */
#include "sessions/session_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "memory/memory_publication.h"
#include "sessions/layout_migration.h"
#include "sessions/session_content.h"
#include "sessions/session_updates.h"
#include "storage/interrupted_recording.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

// Temporary files older than this process were left by an earlier one.
const std::filesystem::file_time_type kProcessStarted = std::filesystem::file_time_type::clock::now();

// Silent when all four counts are zero, so a start with nothing to recover prints no line.
void report_startup_recovery(const storage::StartupRecovery& counts) {
  if (counts.recovered + counts.failed + counts.temporaries + counts.empty_folders == 0) return;
  diagnostics::trace_line("[startup] recovered " + std::to_string(counts.recovered) + " interrupted recording(s), " +
                              std::to_string(counts.failed) + " could not be recovered; removed " +
                              std::to_string(counts.temporaries) + " stale temporary file(s) and " +
                              std::to_string(counts.empty_folders) + " empty meeting folder(s)",
                          core::log::Level::Info);
}

}  // namespace

storage::StorageResult<std::vector<ListedSession>> list_sessions_with_line_counts(const storage::StorageRoot& root,
                                                                         std::optional<std::size_t> limit) {
  std::vector<ListedSession> listed;
  // The account folder is found once; every meeting path of the listing is made under it.
  auto account = account_storage_root(root);
  if (!account) {
    // Being signed out is an ordinary state with no meetings; any other account error is passed
    // on.
    if (account.error().kind() == storage::SessionStorageError::Kind::NotSignedIn) return listed;
    return std::unexpected(account.error());
  }
  const fs::path& scoped = account->path();
  struct stat status{};
  // An account folder that cannot be reached counts as having no meetings. Without this test the
  // iterator below would report it as a storage error.
  if (::stat(scoped.c_str(), &status) != 0) return listed;
  std::error_code ec;
  fs::directory_iterator it(scoped, ec);
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
    const fs::path& folder = it->path();
    struct stat entry{};
    // stat follows symbolic links, so a link to a folder is listed like a folder; plain files and
    // entries that cannot be examined are passed over.
    if (::stat(folder.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    std::string id = core::sanitize_utf8(folder.filename().string());
    // Comes before the reads below, so that they see the folder as the migration leaves it.
    migrate_session_layout(*account, folder);
    // The transcript and session.json are each read once, for the content rule and the row.
    const std::size_t lines = count_transcript_lines(*account, id);
    auto record_file = storage::read_session_record_file(session_dir_path(*account, id));
    // The record file is only looked at here and is moved into the load on the next step, so this
    // order must stay.
    if (!session_has_content(*account, id, lines, record_file)) continue;
    auto record = load_session_metadata(*account, id, std::move(record_file));
    // A record that fails to load drops this one meeting and the listing goes on.
    if (record) listed.push_back({std::move(*record), lines});
  }
  // The stamps are compared as text, which follows time only while they share one format. Equal
  // stamps keep the order in which the directory gave them.
  std::stable_sort(listed.begin(), listed.end(), [](const ListedSession& a, const ListedSession& b) {
    return a.record.created_at > b.record.created_at;
  });
  // Cut after the sort, so the newest remain: a limit of 5 on 12 meetings keeps the 5 newest, a
  // limit of 20 keeps all 12, and 0 gives an empty list.
  if (limit && *limit < listed.size()) listed.resize(*limit);
  return listed;
}

storage::StorageResult<std::vector<storage::SessionMetadata>> list_session_metadata(const storage::StorageRoot& root,
                                                                  std::optional<std::size_t> limit) {
  auto listed = list_sessions_with_line_counts(root, limit);
  if (!listed) return std::unexpected(listed.error());
  std::vector<storage::SessionMetadata> records;
  records.reserve(listed->size());
  for (auto& session : *listed) records.push_back(std::move(session.record));
  return records;
}

storage::StorageResult<std::size_t> reconcile_interrupted_sessions(const storage::StorageRoot& root) {
  // A change of the vocabulary memory and a meeting's files that a kill cut short is completed
  // before anything reads either; one that cannot be stays for the next start.
  if (auto finished = memory::finish_interrupted_memory_publications(root); !finished) {
    diagnostics::trace_line("[startup] failed to complete an interrupted vocabulary change: " + finished.error().message(),
                            core::log::Level::Warn, diagnostics::TraceStream::Err);
  }
  // What a killed recording left becomes its recovery copy first, so that the meeting is listed.
  auto recovery = recover_interrupted_recordings(root, kProcessStarted);
  if (!recovery) return std::unexpected(recovery.error());
  report_startup_recovery(*recovery);
  // Without a limit, so that an old meeting left in a busy state is reached too.
  auto records = list_session_metadata(root, std::nullopt);
  if (!records) return std::unexpected(records.error());
  std::size_t count = 0;
  for (const auto& record : *records) {
    if (!storage::is_busy_session_state(record.state)) continue;
    auto updated = update_session_state(root, record.id, storage::SessionState::Error);
    // Meetings already set to Error stay so; the others are still busy and are picked up by a
    // later pass.
    if (!updated) return std::unexpected(updated.error());
    ++count;
  }
  return count;
}

void reconcile_and_report_interrupted_sessions(const storage::StorageRoot& root) {
  auto count = reconcile_interrupted_sessions(root);
  // This tests for failure, not for a count of zero; a successful zero passes on and prints
  // nothing.
  if (!count) {
    diagnostics::trace_line("[startup] failed to reconcile interrupted sessions: " + count.error().message(),
                            core::log::Level::Warn, diagnostics::TraceStream::Err);
    return;
  }
  if (*count > 0) {
    diagnostics::trace_line("[startup] reconciled " + std::to_string(*count) + " interrupted session(s) to Error",
                            core::log::Level::Info);
  }
}

}  // namespace quorvil::sessions
