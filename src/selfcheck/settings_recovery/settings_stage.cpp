/*
 * Runs the case from its preparation to the written report, sharing one record with the driver in
 * the pages. After opening the settings window it polls: each pass proves the record, reads its
 * step and does the window action that step waits for, while the remaining steps are left to the
 * page's calls. When the loop ends, with or without a failure, both windows are closed, the
 * program is observed and the report is completed from what was seen. The helpers lock the record
 * for themselves and release it before anything is awaited.
 */
#include "selfcheck/settings_recovery/settings_stage.h"

#include <optional>
#include <string>

#include "capture/audio_pipeline_state.h"
#include "desktop/chat_requests.h"
#include "desktop/utility_windows.h"
#include "selfcheck/check_code.h"
#include "selfcheck/settings_recovery/preference_restore.h"
#include "selfcheck/settings_recovery/settings_observation.h"
#include "selfcheck/settings_recovery/settings_records.h"
#include "selfcheck/settings_recovery/settings_stage_start.h"
#include "sessions/session_state_publication.h"
#include "storage/account_scope.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::selfcheck::settings_recovery {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::optional<std::string>;
using sealed_case::SettingsRecoveryReport;

constexpr auto kPoll = std::chrono::milliseconds(100);

// Without a shell no window counts as existing, so the closing steps then advance at once.
bool window_exists(const host::AppHandle& app, std::string_view label) {
  return app.shell && app.shell->window_exists(label);
}

// A step the record moved on by itself, under its lock.
Failure advance(const std::function<void(sealed_case::SettingsRecoveryState&)>& change) {
  // The change runs under the lock, so a page's call sees the new count and the new step together.
  auto state = sealed_case::lock_settings_recovery_state();
  if (!state) return state.error().message;
  change(**state);
  return std::nullopt;
}

// The native action the record's step waits for: closing a window until it is gone, reopening
// the settings, opening the profile, showing the chat window.
Failure act(const host::AppHandle& app, std::uint8_t step, bool readback) {
  switch (step) {
    case 5:
    case 8:
    case 21:
      // Closing spans at least two polls when the window is there: one asks for it and leaves the
      // step alone, a later one finds the window gone and counts it. Counting at the request would
      // move the case on while the window may still be open.
      if (window_exists(app, "settings")) {
        desktop::close_utility_window(app, "settings");
        return std::nullopt;
      }
      return advance([](sealed_case::SettingsRecoveryState& s) {
        ++s.progress.settings_closes;
        // One body serves three steps: 5 becomes 6 (reopen the settings), 8 becomes 9 (open the
        // profile) and 21 becomes 22 (show the chat window).
        ++s.step;
      });
    case 11:
      // If the page has already closed the profile, no close is asked for and its absence is
      // counted straight away.
      if (window_exists(app, "profile")) {
        desktop::close_utility_window(app, "profile");
        return std::nullopt;
      }
      return advance([](sealed_case::SettingsRecoveryState& s) {
        s.progress.profile_closed = true;
        ++s.progress.profile_closes;
        s.step = 12;
      });
    case 6:
      // The step leaves 6 in the same poll as the opening; otherwise the next poll would open and
      // count the window again.
      desktop::open_settings_window(app);
      return advance([](sealed_case::SettingsRecoveryState& s) {
        ++s.progress.settings_opens;
        s.step = 7;
      });
    case 9:
      desktop::open_profile_window(app, std::nullopt);
      return advance([](sealed_case::SettingsRecoveryState& s) {
        ++s.progress.profile_opens;
        s.step = 10;
      });
    case 12:
    case 22:
      desktop::pin_chatbot(app);
      // The next step depends on the run, not on the old step: a first run goes from 12 to 13, a
      // readback from 22 to 23.
      return advance([readback](sealed_case::SettingsRecoveryState& s) { s.step = readback ? 23 : 13; });
    default:
      return std::nullopt;
  }
}

// One poll: the record proven and still running, else the failure that ends the loop.
Failure poll_once(bool& done, std::uint8_t& step) {
  // The outputs are set only when nothing failed, so the caller must look at the result first. The
  // fixture is proven before the recorded failure is read, so a broken fixture is the one reported
  // when both are present.
  auto state = sealed_case::lock_settings_recovery_state();
  if (!state) return state.error().message;
  if (auto proven = sealed_case::verify_settings_recovery_fixture(*state); !proven) return proven.error().message;
  if ((*state)->failure) return std::string(*(*state)->failure);
  done = (*state)->recovered;
  step = (*state)->step;
  return std::nullopt;
}

core::Task<Failure> drive(host::AppHandle app, bool readback, Clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    bool done = false;
    std::uint8_t step = 0;
    if (auto failure = poll_once(done, step)) co_return failure;
    if (done) co_return std::nullopt;
    // The lock of poll_once is released by now, so the window calls run without it, and act locks
    // again only to advance.
    if (auto failure = act(app, step, readback)) co_return failure;
    // Tested after the action, so even a zero bound allows one pass. A case that finishes during
    // the sleep still ends well past the deadline, because the next pass looks at done first.
    if (Clock::now() >= deadline) co_return std::string("settings_ui_timeout");
    co_await core::sleep_for(kPoll);
  }
}

// Closed, and waited for until the shell no longer has it (a window that stays is left to the
// report's clean-up flag).
core::Task<void> close_window(host::AppHandle app, std::string_view label) {
  desktop::close_utility_window(app, label);
  // Up to 50 polls of 100 ms, about five seconds.
  for (int poll = 0; poll < 50 && window_exists(app, label); ++poll) co_await core::sleep_for(kPoll);
}

bool no_capture_now(const host::AppHandle& app) {
  auto pipelines = app.states ? app.states->try_state<capture::AudioPipelineState>() : nullptr;
  if (!pipelines) return true;
  // A lock that cannot be had counts as capture in progress, since the state is then unknown.
  auto held = pipelines->try_lock();
  return held && !*held;
}

// Refers to the caller's failure and root without copying them, so it must not outlive the call it
// is made for.
struct Ending {
  const Failure& failure;
  bool restored;
  bool readback;
  const fs::path& root;
};

// The report completed under the record's lock from the final observation.
core::Result<SettingsRecoveryReport> complete_report(const host::AppHandle& app, const Ending& e,
                                                     const SettingsCaseObservation& seen) {
  auto locked = QV_TRY(sealed_case::lock_settings_recovery_state());
  sealed_case::SettingsRecoveryState& s = *locked;
  // Edits the record's own progress in place; the caller gets a copy.
  SettingsRecoveryReport& r = s.progress;
  r.private_settings = s.settings_webview_private;
  r.private_profile = !e.readback && s.profile_webview_private;
  r.provider_unchanged = seen.protected_snapshot == s.protected_snapshot;
  const auto account = storage::active_account_scope();
  // With no active account this is false, not an error.
  r.auth_unchanged = account && *account == s.account;
  r.preferences_restored = e.restored;
  // A first run without a failure must leave the changed values for the fresh process, so the file
  // is checked against the target. After a failure, or in a readback, the originals must be back
  // instead.
  const bool in_place = e.failure || e.readback ? e.restored : private_file_holds_preferences(e.root, s.target);
  r.cleanup_complete = no_capture_now(app) && !seen.settings_visible && !seen.profile_visible && in_place;
  r.phase = e.failure ? *e.failure : "complete";
  // Set beforehand because the rule itself requires it; the verdict then replaces it. A failed run
  // carries its failure code as the phase and is refused by the phase test.
  r.passed = true;
  r.passed = settings_report_complete(r, e.readback);
  // An earlier failure code is kept, as it tells more than the broken rule.
  if (!r.passed && !e.failure) r.phase = "settings_contract_failed";
  return r;
}

core::Status store_report(const SettingsRecoveryReport& report) {
  auto locked = QV_TRY(sealed_case::lock_settings_recovery_state());
  locked->progress = report;
  return core::ok();
}

}  // namespace

core::Task<core::Result<SettingsRecoveryReport>> run_settings_recovery_stage(host::AppHandle app, fs::path root,
                                                                            bool readback, SettingsStageBounds bounds) {
  auto record = co_await prepare_settings_case(app, root, readback);
  if (!record) co_return std::unexpected(record.error());
  // Copied out before the record is moved into the installation; they are needed later, when the
  // lock is not held.
  const sealed_case::Preferences original = record->original;
  const std::int64_t account = record->account;
  const std::string session_id = record->session_id;
  if (auto installed = install_settings_case(std::move(*record)); !installed) {
    co_return std::unexpected(installed.error());
  }
  // The page listed the meetings before this one was made: it learns of it as of any meeting
  // whose state changed.
  if (!readback && app.shell) {
    (void)sessions::emit_session_state_changed(app, session_id, storage::SessionState::Recording);
  }
  desktop::open_settings_window(app);
  if (auto opened = advance([](sealed_case::SettingsRecoveryState& s) { ++s.progress.settings_opens; })) {
    co_return check_failure(*opened);
  }
  const Failure failure = co_await drive(app, readback, bounds.driver);
  // Done before the report is completed, because the clean-up flag rests on its result. A first
  // run without a failure skips it, so restored is false there without anything having gone wrong.
  bool restored = (failure || readback) && restore_original_preferences(app, root, original);
  co_await close_window(app, "settings");
  co_await close_window(app, "profile");
  const auto services = settings_case_services();
  if (!services) co_return check_failure("settings_snapshot_invalid");
  // Observed after both closings, since the clean-up flag requires that neither window is visible.
  auto seen = co_await observe_settings_case(app, *services);
  if (!seen) co_return std::unexpected(seen.error());
  auto report = complete_report(app, Ending{failure, restored, readback, root}, *seen);
  if (!report) co_return std::unexpected(report.error());
  // The checkpoint embeds the report, so it is written once the verdict is in. If that fails, the
  // run turns into a failed one and the next block puts the preferences back.
  if (!readback && report->passed) {
    if (auto written = write_settings_checkpoint(account, root, *report); !written) {
      report->passed = false;
      report->phase = "settings_checkpoint_write_failed";
    }
  }
  // Reached by a first run that broke a rule or lost its checkpoint, and as a second try when the
  // restore above failed. The clean-up flag can only be lowered here: a window left open keeps it
  // false even if the restore succeeds.
  if (!report->passed && !restored) {
    restored = restore_original_preferences(app, root, original);
    report->preferences_restored = restored;
    report->cleanup_complete = report->cleanup_complete && restored;
  }
  // The changes since complete_report were made to a copy, so the record is brought level before
  // the file is written.
  if (auto stored = store_report(*report); !stored) co_return std::unexpected(stored.error());
  const std::string_view name = readback ? kSettingsReadbackFile : kSettingsReportFile;
  if (auto written = write_settings_report(root, name, *report); !written) co_return std::unexpected(written.error());
  co_return *report;
}

}  // namespace quorvil::selfcheck::settings_recovery
