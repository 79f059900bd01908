/*
 * Holds the process's one whole-monitor case and gathers its evidence: approved rasters, saved
 * images, speech lines and failures. Almost every access goes through with_whole_monitor_case,
 * which finds the record under the slot's mutex and then runs an action under the record's own
 * mutex. Failing, closing or clearing the case also advances its epoch, so whoever kept an earlier
 * value can tell that the case has moved on. With no case installed, the recording functions do
 * nothing.
 */
#include "sealed_case/whole_monitor_case.h"

#include <nlohmann/json.hpp>

#include "core/unicode_case.h"
#include "sealed_case/ui_check_case.h"

namespace quorvil::sealed_case {
namespace {

// The whole-monitor cases by their numbers.
constexpr int kWholeMonitor = 6;
constexpr int kWholeMonitorSystem = 8;

// This mutex guards the slot and the list only; the state inside a record is guarded by that
// record's own mutex.
struct OnceCell {
  std::mutex mutex;
  std::unique_ptr<WholeMonitorCase> value;
  // The records a test took out, kept for what may still point at them.
  std::vector<std::unique_ptr<WholeMonitorCase>> cleared;
};

OnceCell& once_cell() {
  static OnceCell cell;
  return cell;
}

}  // namespace

WholeMonitorCaseState new_whole_monitor_case(std::filesystem::path root, std::int64_t account, bool readback,
                                             bool system_variant, std::chrono::steady_clock::time_point installed_at) {
  WholeMonitorCaseState state;
  state.root = std::move(root);
  state.report.phase = "whole_monitor_preparing";
  state.account = account;
  state.case_step = readback ? kReadbackCaseStep : 0;
  state.readback = readback;
  state.system_variant = system_variant;
  // The system variant's report names its source from the start; the started step and the
  // wind-down settle the two flags.
  if (system_variant) {
    state.report.capture_source = "system";
    state.report.source_matches = false;
    state.report.settings_restored = false;
  }
  // Backdated, so that at the moment of installation three seconds already seem to have passed
  // since the last progress write.
  state.last_progress_write = installed_at - std::chrono::seconds(3);
  return state;
}

// The pointer outlives the lock. It stays valid because clearing moves the record to the cleared
// list instead of destroying it.
WholeMonitorCase* whole_monitor_case() {
  std::lock_guard lock(once_cell().mutex);
  return once_cell().value.get();
}

bool install_whole_monitor_case(WholeMonitorCaseState initial) {
  std::lock_guard lock(once_cell().mutex);
  if (once_cell().value) return false;
  once_cell().value = std::make_unique<WholeMonitorCase>();
  // Filled while the slot is still locked, so no other thread can obtain the record before it has
  // its initial state.
  once_cell().value->state = std::move(initial);
  return true;
}

// The slot's lock is already released when the record's is taken. The action runs with the record
// locked and must not call this function again, which is why code inside an action uses
// record_whole_monitor_failure with the state it was given.
bool with_whole_monitor_case(const std::function<void(WholeMonitorCaseState&)>& action) {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return false;
  std::lock_guard lock(record->mutex);
  action(record->state);
  return true;
}

// Needs the record's lock held by the caller. The first code wins while every call is counted:
// after codes A and then B, failure_code and phase are both A and unexpected_actions is 2.
void record_whole_monitor_failure(WholeMonitorCaseState& state, std::string_view code) {
  if (!state.failure_code) state.failure_code = std::string(code);
  state.report.phase = *state.failure_code;
  state.report.passed = false;
  state.report.unexpected_actions += 1;
  state.sealed_case_open = false;
  state.epoch->fetch_add(1);
}

void record_whole_monitor_case_failure(std::string_view code) {
  with_whole_monitor_case([code](WholeMonitorCaseState& state) { record_whole_monitor_failure(state, code); });
}

void record_first_whole_monitor_failure(std::string_view code) {
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    // Tested and recorded under one lock, so two threads failing together record one failure, and
    // later calls leave the count and the epoch alone.
    if (!state.failure_code) record_whole_monitor_failure(state, code);
  });
}

std::optional<Proof> case_proof() {
  std::optional<Proof> proof;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) { proof = state.stored_proof; });
  return proof;
}

void note_saved_images(const std::vector<std::string>& image_files) {
  if (image_files.empty()) return;
  with_whole_monitor_case(
      [&](WholeMonitorCaseState& state) { state.saved_images.insert(image_files.begin(), image_files.end()); });
}

// No value means there is no case; an empty set means a case that has saved no image yet.
std::optional<std::set<std::string>> saved_image_set_copy() {
  std::optional<std::set<std::string>> images;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) { images = state.saved_images; });
  return images;
}

void approve_whole_monitor_raster(const std::string& digest) {
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    // The limit applies to distinct digests. A digest already in the ledger passes even when it is
    // full, and its frame is counted again below, so frames_validated can exceed the ledger's
    // size.
    if (!state.approved_rasters.contains(digest)) {
      if (state.approved_rasters.size() >= kRasterLedgerLimit) {
        record_whole_monitor_failure(state, "whole_monitor_raster_ledger_bound");
        return;
      }
      state.approved_rasters.insert(digest);
    }
    auto& report = state.report;
    report.frames_validated += 1;
    report.whole_monitor_source = true;
    report.full_raster_verified = true;
    report.system_overlay_verified = true;
    report.native_whitelist_stable = true;
    report.native_whitelist_verified = true;
    report.native_cursor_reference_verified = true;
    report.own_ui_excluded = true;
  });
}

// Both words must occur, in either order and any letter case: "The VALLEY was Crimson" holds the
// cues, "crimson" alone does not.
bool holds_incognito_cues(std::string_view text) {
  const std::string lower = core::to_lower_unicode(text);
  return lower.find("crimson") != std::string::npos && lower.find("valley") != std::string::npos;
}

void note_whole_monitor_speech_parts(WholeMonitorCaseState& state, std::string_view session_id,
                                     std::string_view capture_run_id, const std::vector<host::SpeechPartView>& parts) {
  if (state.session_id != session_id) return;
  state.report.final_speech_events += 1;
  // The colon keeps one run's id from matching a longer one: for run "r1" the part "r1:4" is
  // accepted and "r12:4" is not.
  const std::string prefix = std::string(capture_run_id) + ":";
  for (const auto& part : parts) {
    // The limit is tested before the id is looked up, so once the map is full even a new version
    // of a known line fails the case. Lines stored before the offending part stay in place.
    if (capture_run_id.empty() || !part.id.starts_with(prefix) || part.end_ms == 0 ||
        state.live_lines.size() >= kSpeechPartLimit) {
      return record_whole_monitor_failure(state, "whole_monitor_parts_invalid");
    }
    // A later part with the same id replaces the earlier line. Only its end time and whether it
    // held the cues are kept, not the spoken text.
    state.live_lines[std::string(part.id)] = CaseLiveLine{part.end_ms, holds_incognito_cues(part.text)};
  }
}

void note_whole_monitor_speech(std::string_view session_id, std::string_view capture_run_id,
                               const std::vector<host::SpeechPartView>& parts) {
  if (!whole_monitor_check_active()) return;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    note_whole_monitor_speech_parts(state, session_id, capture_run_id, parts);
  });
}

bool whole_monitor_check_active() {
  const auto which = sealed_case::ui_check_case_number();
  return which == kWholeMonitor || which == kWholeMonitorSystem;
}

// Ends the case without a failure: the phase, the result and the count of unexpected actions stay
// as they were.
void close_whole_monitor_case() {
  with_whole_monitor_case([](WholeMonitorCaseState& state) {
    state.sealed_case_open = false;
    state.epoch->fetch_add(1);
  });
}

void clear_whole_monitor_case() {
  WholeMonitorCase* record = nullptr;
  {
    std::lock_guard lock(once_cell().mutex);
    if (!once_cell().value) return;
    record = once_cell().value.get();
    // The move leaves the slot empty, so a new case can be installed afterwards, while pointers
    // handed out earlier still reach this record.
    once_cell().cleared.push_back(std::move(once_cell().value));
  }
  std::lock_guard lock(record->mutex);
  // Advanced before the state is replaced, because the fresh state brings its own epoch and
  // holders of the old one would otherwise see no change.
  record->state.epoch->fetch_add(1);
  record->state = WholeMonitorCaseState{};
}

}  // namespace quorvil::sealed_case
