/*
 * Converts the three preferences to and from JSON, judges final reports, and writes and parses the
 * checkpoint. A report is judged in two layers: the rules both runs share, then those of the run
 * at hand, which contradict each other so that one run's report cannot pass as the other's. The
 * checkpoint joins the locked record with the settings file as it is at that moment. Reading it
 * back is parsing alone; comparing it with the present state is left to the caller.
 */
#include "selfcheck/settings_recovery/settings_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/file_io.h"
#include "core/json_strict_record.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "settings/settings_json.h"
#include "sealed_case/private_settings.h"

namespace quorvil::core {

// Unknown keys are refused before missing ones are looked for: an object with "language" and
// "hint" is reported for the unknown "hint", not for the missing "hints".
Result<sealed_case::Preferences> JsonRead<sealed_case::Preferences>::read(const Json& value) {
  static constexpr std::array<std::string_view, 3> kKeys = {"language", "hints", "reminder"};
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Preferences"));
  for (const auto& [key, member] : value.items()) {
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) return std::unexpected(unknown_field(key, kKeys));
  }
  // This has to come before the reads below, because at() throws on an absent key.
  for (auto key : kKeys) {
    if (!value.contains(key)) return std::unexpected(missing_field(key));
  }
  sealed_case::Preferences preferences;
  preferences.language = QV_TRY(read_json<std::string>(value.at("language")));
  preferences.hints = QV_TRY(read_json<bool>(value.at("hints")));
  preferences.reminder = QV_TRY(settings::meeting_detection_from_json(value.at("reminder")));
  return preferences;
}

// Writes exactly the keys that read demands; a key added on one side alone would make new
// checkpoints unreadable.
Json JsonWrite<sealed_case::Preferences>::write(const sealed_case::Preferences& preferences) {
  return Json{{"language", preferences.language},
              {"hints", preferences.hints},
              {"reminder", settings::to_json(preferences.reminder)}};
}

}  // namespace quorvil::core

namespace quorvil::selfcheck::settings_recovery {
namespace fs = std::filesystem;
namespace {

using sealed_case::SettingsRecoveryReport;

// The report must already carry passed as true and the phase "complete", so the caller sets both
// before asking. The reminder may be supported, blocked or neither, but not both.
bool shared_rules(const SettingsRecoveryReport& r, bool readback) {
  return r.passed && r.phase == "complete" && r.values_persisted && r.asr_displayed && r.provider_unchanged &&
         r.auth_unchanged && r.reminder_persisted && r.history_visible && r.transcript_visible &&
         r.autosave_unchanged && r.private_settings && r.settings_mounted && r.no_final_transcript &&
         r.cleanup_complete && r.fresh_process_readback == readback && !(r.reminder_supported && r.reminder_blocked) &&
         r.history_selections == 1 && r.unexpected_actions == 0;
}

bool first_run_rules(const SettingsRecoveryReport& r) {
  // The counts follow the stage's steps: settings opened at the start and again at step 6, closed
  // at steps 5 and 8; the profile opened at step 9 and found closed at step 11.
  const bool counted = r.seed_writes == 1 && r.profile_opens == 1 && r.profile_closes == 1 && r.settings_opens == 2 &&
                       r.settings_closes == 2 && r.language_changes == 1 && r.hint_toggles == 1;
  // A blocked reminder must have left no trace. Otherwise there is one opt-out and at most one
  // enable, and the saved flag must agree with it: 0 enables with false or 1 with true pass, 1
  // with false fails.
  const bool reminder =
      r.reminder_blocked
          ? !r.reminder_supported && !r.reminder_enabled_saved && !r.reminder_opt_out_saved &&
                r.reminder_enables == 0 && r.reminder_opt_outs == 0
          : r.reminder_opt_outs == 1 && r.reminder_opt_out_saved && r.reminder_enables <= 1 &&
                r.reminder_enabled_saved == (r.reminder_enables == 1);
  // The profile must be either verified or blocked; both or neither fails.
  return !r.original_checkpoint_verified && !r.startup_reconciled && !r.preferences_restored &&
         r.autosave_only_seeded && r.settings_reopened && r.language_changed && r.hints_changed &&
         r.private_profile && r.profile_closed && counted && r.profile_verified != r.profile_blocked && reminder;
}

// A readback looks without changing anything: one opening at the start, one closing at step 21,
// and zero for each change the first run counts.
bool readback_rules(const SettingsRecoveryReport& r) {
  return r.original_checkpoint_verified && r.startup_reconciled && r.preferences_restored && r.settings_opens == 1 &&
         r.settings_closes == 1 && r.language_changes == 0 && r.hint_toggles == 0 && r.reminder_enables == 0 &&
         r.reminder_opt_outs == 0 && r.profile_opens == 0 && r.profile_closes == 0 && r.seed_writes == 0 &&
         !r.autosave_only_seeded && !r.settings_reopened && !r.language_changed && !r.hints_changed &&
         !r.private_profile && !r.reminder_enabled_saved && !r.reminder_opt_out_saved && !r.profile_verified &&
         !r.profile_blocked && !r.profile_closed;
}

// Created once, never replaced: a checkpoint already there refuses the write.
core::Status create_checkpoint_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes the existence test and the creation one step, so two runs cannot both create the
  // file, and a symbolic link at the path is refused as well.
  core::UniqueFd fd = core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd.get() < 0) return check_failure("settings_fresh_checkpoint_required");
  // Each call yields true on failure and the chain stops at the first. The order matters: the
  // bytes are flushed before the close, and the folder last, so that the new name also survives a
  // crash.
  if (core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get()) || fd.close() ||
      core::flush_folder(path.parent_path())) {
    // What this write began is not a checkpoint: a later first run must not take it for one.
    (void)::unlink(path.c_str());
    return check_failure("settings_checkpoint_write_failed");
  }
  return core::ok();
}

}  // namespace

bool settings_report_complete(const SettingsRecoveryReport& report, bool readback) {
  if (!shared_rules(report, readback)) return false;
  return readback ? readback_rules(report) : first_run_rules(report);
}

core::Status write_settings_report(const fs::path& dir, std::string_view name, const SettingsRecoveryReport& report) {
  return write_check_record(dir / name, report);
}

core::Status write_settings_checkpoint(std::int64_t account, const fs::path& root,
                                       const SettingsRecoveryReport& report) {
  // Held until the file is created, so the preferences, digests and meeting come from one state of
  // the record.
  auto locked = QV_TRY(sealed_case::lock_settings_recovery_state());
  const sealed_case::SettingsRecoveryState& s = *locked;
  const fs::path settings_file = QV_TRY(sealed_case::resolve_private_settings_file(root));
  // The hash covers the raw bytes, so a file rewritten with the same values but other spacing
  // gives a different one.
  const std::string settings_bytes = QV_TRY(sealed_case::read_private_file(settings_file));
  const SettingsCheckpoint checkpoint{.version = 1,
                                      .pid = static_cast<std::uint32_t>(::getpid()),
                                      .account = account,
                                      .original = s.original,
                                      .protected_digest = s.protected_snapshot,
                                      .asr_language = s.asr_language,
                                      .settings_hash = core::sha256_hex(settings_bytes),
                                      .fixture = {s.session_id, s.title, s.created, s.autosave},
                                      .report = report};
  std::string text;
  // dump() throws on text that is not valid UTF-8. Caught here, it becomes a failure code before a
  // file has been created.
  try {
    text = core::to_json_value(checkpoint).dump();
  } catch (const std::exception&) {
    return check_failure("settings_checkpoint_write_failed");
  }
  return create_checkpoint_file(root / kSettingsCheckpointFile, text);
}

core::Result<SettingsCheckpoint> read_settings_checkpoint(std::string_view bytes) {
  return core::parse_record_strictly<SettingsCheckpoint>(bytes);
}

}  // namespace quorvil::selfcheck::settings_recovery
