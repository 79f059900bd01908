// The one record of the whole-monitor case of a process, where its run, the fixture command,
// the guarded commands and the capture paths meet: whether its sealed case is open, the
// epoch counter every lease carries, the report, the proof of its meeting and its first
// failure. The record is filled once, by the whole-monitor run; until then every operation on
// it does nothing. Closing the case, or a failure, makes every lease taken before it fail its
// epoch test from then on. One mutex guards the state; holders only copy and update fields.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture_monitor.h"
#include "core/record.h"
#include "sealed_case/foreign_fixture.h"
#include "sealed_case/selfcheck_speech_hooks.h"
#include "sealed_case/whole_monitor_proof.h"
#include "sealed_case/whole_monitor_report.h"

namespace quorvil::capture {
class KeptPcm;
}

namespace quorvil::sealed_case {

// The step the readback run starts at; the first run starts at 0.
inline constexpr std::uint64_t kReadbackCaseStep = 9;
// The incognito phase's step; the next one restores the window.
inline constexpr std::uint64_t kIncognitoCaseStep = 6;
// The decided references the case keeps at most.
inline constexpr std::size_t kDecidedReferenceLimit = 100;

// One speech part of a final live update of the case's meeting: when it ended (Unix
// milliseconds, the speech time a screenshot's reference of it carries) and whether its
// lower-cased text held both incognito cue words.
struct CaseLiveLine {
  std::uint64_t speech_time_ms = 0;
  bool cues = false;

  bool operator==(const CaseLiveLine&) const = default;
};

// The front end's last picture of the whole-monitor case, as the driver reports it: exactly
// these keys, or their values as an array in this order.
struct WholeMonitorSnapshot {
  bool start_ready = false;
  bool recording_controls = false;
  bool ai_checked = false;
  std::uint64_t manual_count = 0;
  bool transcript_visible = false;
  bool summary_visible = false;
  bool image_rendered = false;
  bool image_matches = false;
  bool error_visible = false;

  bool operator==(const WholeMonitorSnapshot&) const = default;
  static constexpr auto fields() {
    using R = WholeMonitorSnapshot;
    return core::record<R>("WholeMonitorSnapshot", core::field("startReady", &R::start_ready),
                           core::field("recordingControls", &R::recording_controls),
                           core::field("aiChecked", &R::ai_checked), core::field("manualCount", &R::manual_count),
                           core::field("transcriptVisible", &R::transcript_visible),
                           core::field("summaryVisible", &R::summary_visible),
                           core::field("imageRendered", &R::image_rendered),
                           core::field("imageMatches", &R::image_matches),
                           core::field("errorVisible", &R::error_visible))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The display the case captures whole: its identity and the size of its image in pixels.
struct CaseDisplay {
  std::string id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const CaseDisplay&) const = default;
};

// A window's outer position in physical pixels.
struct CasePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const CasePoint&) const = default;
};

struct WholeMonitorCaseState {
  // The isolated check root; readers compare their own root with it.
  std::filesystem::path root;
  WholeMonitorReport report;
  // The meeting recorded in this case.
  std::optional<std::string> session_id;
  // The running capture's kept PCM, retained once the driver saw the recording start, and a
  // byte length into it: what was captured before the before stimulus played.
  std::shared_ptr<capture::KeptPcm> capture_buffer;
  std::uint64_t capture_mark = 0;
  // The before stimulus's and the incognito passage's speech as the check prepared them.
  std::optional<std::string> before_speech_reference;
  std::optional<std::string> incognito_speech_reference;
  // The captured PCM the saved WAV must begin with: a copy of the captured audio taken when the
  // incognito passage was tied to a screenshot.
  std::string expected_capture;
  std::optional<CaseDisplay> display;
  // The monitor the case captures whole and the foreign scene it adopted there, both set when
  // the record is installed; the capture path's leases are formed from them.
  std::optional<core::CaptureMonitor> monitor;
  std::optional<Foreign> foreign;
  std::optional<Proof> stored_proof;
  // Digests of the full-display rasters the capture path approved.
  std::set<std::string> approved_rasters;
  // The image files the visual-context writer committed for the case's meeting.
  std::set<std::string> saved_images;
  // The transcript ids of the references the screen-context decisions of its meeting saved.
  std::set<std::string> decided_references;
  std::int64_t account = 0;
  std::uint64_t case_step = 0;
  // The admitted action not recorded yet, and the last sequence number given.
  std::optional<std::uint64_t> pending_ticket;
  std::uint64_t ticket_counter = 0;
  // The first failure of the case; later ones never replace it.
  std::optional<std::string> failure_code;
  // The reference rejections the fixture capture wrote, at most 128.
  std::uint64_t rejection_counter = 0;
  bool readback = false;
  bool system_variant = false;
  bool mounted_ready = false;
  bool finished = false;
  bool sealed_case_open = false;
  // By the part's id, the transcript id a screenshot's reference of it names.
  std::map<std::string, CaseLiveLine> live_lines;
  // When incognito was entered, in Unix milliseconds of speech time, and when the window was
  // restored (0 until then), with the visible samples captured since.
  std::uint64_t incognito_speech_started_ms = 0;
  // Taken with it: the report's final speech events, the captured audio's length, and the
  // transcript ids the meeting's references held then, which never count for the incognito part.
  std::uint64_t incognito_final_speech_events = 0;
  std::uint64_t incognito_audio_offset = 0;
  std::set<std::string> excluded_transcript_ids;
  std::uint64_t restored_at_ms = 0;
  std::uint64_t samples_after_restore = 0;
  // Where the widget stood when the case entered incognito; it must stand there again after.
  std::optional<CasePoint> incognito_position;
  std::optional<WholeMonitorSnapshot> latest_snapshot;
  // The throttle of the progress file.
  std::chrono::steady_clock::time_point last_progress_write;
  // Shared with the leases and the waiting tasks, which read it without the mutex.
  std::shared_ptr<std::atomic<std::uint64_t>> epoch = std::make_shared<std::atomic<std::uint64_t>>(1);
};

struct WholeMonitorCase {
  std::mutex mutex;
  WholeMonitorCaseState state;
  // Held shared by every sealed whole-display capture while it runs, and never awaited by one:
  // a transition that must not be captured waits, within its limit, for the exclusive side.
  std::shared_timed_mutex capture_lock;
};

// The values a run installs: the report's phase "whole_monitor_preparing", step 0, or 9 on the
// readback run (which then stores its checkpoint's proof and ledger itself), and the last progress
// write 3 seconds before `installed_at`, so that the first write after installation is never held.
WholeMonitorCaseState new_whole_monitor_case(
    std::filesystem::path root, std::int64_t account, bool readback, bool system_variant,
    std::chrono::steady_clock::time_point installed_at = std::chrono::steady_clock::now());

// The record; null until it is installed.
WholeMonitorCase* whole_monitor_case();
// Fills the once-cell; false, leaving the installed record alone, when it is filled already.
bool install_whole_monitor_case(WholeMonitorCaseState initial);
// Runs `action` under the mutex; false, without calling it, while no record is installed.
bool with_whole_monitor_case(const std::function<void(WholeMonitorCaseState&)>& action);
// The one rule for a failure, called with the mutex held: the first code stays, the report
// shows it as its phase and fails, every call counts as an unexpected action, and the sealed
// case closes with the epoch moved on.
void record_whole_monitor_failure(WholeMonitorCaseState& state, std::string_view code);
// `record_whole_monitor_failure` for the installed record; nothing while none is installed.
void record_whole_monitor_case_failure(std::string_view code);
// `record_whole_monitor_failure` for the installed record, unless a failure is recorded already.
void record_first_whole_monitor_failure(std::string_view code);
// A copy of the stored proof; none while no record or no proof is there.
std::optional<Proof> case_proof();
// The visual-context writer's hook: the image files it committed join the saved image files
// while a record is installed, whatever its meeting.
void note_saved_images(const std::vector<std::string>& image_files);
// A copy of the saved image files; none while no record is installed.
std::optional<std::set<std::string>> saved_image_set_copy();

// The raster digests the capture path approves at most in a case.
inline constexpr std::size_t kRasterLedgerLimit = 128;

// The capture path hands out a whole-display frame its fixture capture accepted: the digest of
// its raster joins the ledger, a new one past the limit recording "whole_monitor_raster_ledger_bound"
// as the case's failure instead. A frame the ledger holds counts as one more validated frame and
// proves what the report's whole-display flags stand for. Nothing while no record is installed.
void approve_whole_monitor_raster(const std::string& digest);

// The lower-cased text holds both incognito cue words, "crimson" and "valley".
bool holds_incognito_cues(std::string_view text);

// A final live update of the case's meeting with its words, as its speech parts (each the id a
// screenshot's reference names, its end in Unix milliseconds and its text): it counts as a
// final speech event and each part joins the live lines under its id, with its end and whether
// it holds the incognito cues. A part whose id is not of the update's capture run, that has no
// end or that would make the live lines more than 500 records "whole_monitor_parts_invalid";
// an update of another meeting is not the case's and changes nothing.
void note_whole_monitor_speech_parts(WholeMonitorCaseState& state, std::string_view session_id,
                                     std::string_view capture_run_id, const std::vector<host::SpeechPartView>& parts);
// The same for the installed record, while the whole-monitor case runs: what the product's seam
// hands the live transcription's final speech to.
void note_whole_monitor_speech(std::string_view session_id, std::string_view capture_run_id,
                               const std::vector<host::SpeechPartView>& parts);

// A capture case runs and it is "whole-monitor" or "whole-monitor-system": the installed case
// record's number (the check mode the stage flags read too) is 6 or 8.
bool whole_monitor_check_active();

// Clears the sealed flag and moves the epoch on, when the record is installed.
void close_whole_monitor_case();
// Empties the once-cell, for a test that installs a record of its own. The record taken out
// has its epoch moved on and its state emptied, and stays in memory: a lease, a pointer or a
// lock taken on it before still holds a record, one that admits nothing.
void clear_whole_monitor_case();

}  // namespace quorvil::sealed_case
