/*
 * Makes an interrupted meeting and later proves that start-up changed nothing in it but its state.
 * Seeding stores the session's id, title, creation time and the SHA-256 of its autosave file in a
 * SettingsFixture; verification takes that fixture and compares the meeting on disk with it. The
 * fixture is therefore the sole link between the two, and it must reach a later process unchanged
 * for the readback to hold.
 */
#include "selfcheck/settings_recovery/autosave_fixture.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/ids.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/settings_recovery/settings_observation.h"
#include "sessions/session_creation.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "sealed_case/private_settings.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"

namespace quorvil::selfcheck::settings_recovery {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kLineTimestamp = 1200;
// What only the live autosave may have written; anything else a component made is a result.
constexpr const char* kResultEntries[] = {"data/transcript.json", "data/notes.json", "data/chat.json",
                                         "summary.md",           "audio.wav",       "audio"};

storage::TranscriptLine recovery_line() {
  storage::TranscriptLine line;
  line.id = std::string(kRecoveredLineId);
  line.timestamp = kLineTimestamp;
  line.text = std::string(kRecoverySentinel);
  line.is_final = true;
  return line;
}

// Proves that none of the result entries exists in the meeting's directory. lstat does not follow
// links, so even a dangling link counts as present. Only ENOENT counts as absent: if "data" were a
// plain file, "data/notes.json" would give ENOTDIR and the answer would be false.
bool only_result_entries_absent(const fs::path& meeting) {
  for (const char* entry : kResultEntries) {
    struct stat info {};
    if (::lstat((meeting / entry).c_str(), &info) == 0 || errno != ENOENT) return false;
  }
  return true;
}

}  // namespace

fs::path realtime_transcript_path(const storage::StorageRoot& sessions, std::string_view session_id) {
  return storage::realtime_transcript_json_path(sessions, session_id);
}

core::Task<core::Result<SettingsFixture>> seed_autosave_fixture(std::int64_t account, fs::path root) {
  SettingsFixture fixture;
  {
    // Held to the end of this block, so the account check, the meeting's creation, the autosave
    // and the digest all fall under one guard. Taking the scope before the guard would let the
    // account change between the check and the writes.
    auto account_guard = co_await storage::acquire_account_switch_read_guard();
    const auto active = storage::active_account_scope();
    if (!active) co_return check_failure("settings_auth_required");
    if (*active != account) co_return check_failure("settings_account_changed");
    const storage::StorageRoot sessions = storage::StorageRoot::active_account(root / "sessions");
    fixture.title = std::string(kRecoveryTitlePrefix) + core::new_uuid();
    auto created = sessions::create_session_storage(sessions, fixture.title, false);
    if (!created) co_return check_failure("settings_recovery_seed_failed");
    fixture.session = created->id;
    fixture.created = created->created_at;
    if (!storage::save_realtime_transcript(sessions, fixture.session, {recovery_line()})) {
      co_return check_failure("settings_recovery_seed_failed");
    }
    // The digest is taken from the bytes read back from disk, not from the line in memory, because
    // verification hashes the file in the same way.
    auto bytes = sealed_case::read_private_file(realtime_transcript_path(sessions, fixture.session));
    if (!bytes) co_return std::unexpected(bytes.error());
    fixture.autosave = core::sha256_hex(*bytes);
  }
  co_return fixture;
}

core::Status verify_autosave_startup_state(const storage::StorageRoot& sessions, const SettingsFixture& fixture,
                                           bool readback) {
  auto record = storage::load_session_metadata(sessions, fixture.session);
  if (!record) return check_failure("settings_recovery_fixture_missing");
  // The fixture is the same in both runs; the expected state alone differs. A first run that
  // already finds Error fails, and so does a readback that still finds Recording.
  const storage::SessionState expected = readback ? storage::SessionState::Error : storage::SessionState::Recording;
  if (record->id != fixture.session || record->name != fixture.title || record->created_at != fixture.created ||
      !record->context_files.empty() || record->state != expected) {
    return check_failure("settings_recovery_startup_state_wrong");
  }
  auto meeting = storage::checked_session_dir_path(sessions, fixture.session);
  if (!meeting) return check_failure("settings_recovery_fixture_missing");
  if (!only_result_entries_absent(*meeting)) return check_failure("settings_recovery_not_autosave_only");
  const std::string bytes = QV_TRY(sealed_case::read_private_file(realtime_transcript_path(sessions, fixture.session)));
  auto source = storage::read_session_transcript_source(sessions, fixture.session);
  if (!source) return check_failure("settings_recovery_transcript_missing");
  auto lines = storage::parse_transcript_lines(source->text);
  if (!lines) return check_failure("settings_recovery_transcript_missing");
  // The time stamp is not compared here; a change to it in the autosave file would show in the
  // digest below. The parsed line in turn proves that the transcript reader still yields the
  // seeded text, which equal bytes alone do not show.
  const bool one_line = lines->size() == 1 && (*lines)[0].id == kRecoveredLineId &&
                        (*lines)[0].text == kRecoverySentinel && (*lines)[0].is_final == true;
  if (core::sha256_hex(bytes) != fixture.autosave || !one_line) {
    return check_failure("settings_recovery_autosave_changed");
  }
  return core::ok();
}

}  // namespace quorvil::selfcheck::settings_recovery
