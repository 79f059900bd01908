// The recording UI case's one record of the process: what the check's flow, its driver command,
// the sealed-case guard and recorder, the capture path and the live delivery report while the
// case runs. It is filled once, by the check; until then every reader finds it missing and
// every writer does nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace quorvil::capture {
class KeptPcm;
}

namespace quorvil::sealed_case {

struct RecordingUiReport {
  bool passed = false;
  std::string phase = "recording_ui_preparing";
  bool ui_mounted = false;
  bool default_mix = false;
  std::optional<std::string> capture_source;
  std::optional<bool> source_matches;
  std::optional<bool> settings_restored;
  bool default_zav = false;
  bool start_clicked = false, ai_enabled = false, manual_saved = false, pause_confirmed = false,
       resume_confirmed = false, finish_clicked = false;
  bool before_audio_complete = false, paused_audio_excluded = false, after_audio_complete = false;
  bool owned_frames_only = false;
  bool timestamped_speech = false;
  bool zav_decision_saved = false;
  bool wav_matches_capture = false, summary_saved = false, history_matches = false, screenshot_rendered = false,
       reload_matches = false, fresh_process_readback = false, cleanup_complete = false;
  std::uint64_t starts = 0, ai_enables = 0, manual_captures = 0, pauses = 0, resumes = 0, finishes = 0;
  std::uint64_t samples = 0;
  std::uint64_t final_speech_events = 0;
  std::uint64_t zav_text_decisions = 0, ai_references = 0;
  std::uint64_t loads = 0;
  std::uint64_t unexpected_actions = 0;

  bool operator==(const RecordingUiReport&) const = default;
  static constexpr auto fields() {
    using R = RecordingUiReport;
    return core::record<R>(
        "RecordingUiReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
        core::field("uiMounted", &R::ui_mounted), core::field("defaultMix", &R::default_mix),
        core::field("captureSource", &R::capture_source).omit_when_none(),
        core::field("sourceMatches", &R::source_matches).omit_when_none(),
        core::field("settingsRestored", &R::settings_restored).omit_when_none(),
        core::field("defaultZav", &R::default_zav), core::field("startClicked", &R::start_clicked),
        core::field("aiEnabled", &R::ai_enabled), core::field("manualSaved", &R::manual_saved),
        core::field("pauseConfirmed", &R::pause_confirmed), core::field("resumeConfirmed", &R::resume_confirmed),
        core::field("finishClicked", &R::finish_clicked), core::field("beforeAudioComplete", &R::before_audio_complete),
        core::field("pausedAudioExcluded", &R::paused_audio_excluded),
        core::field("afterAudioComplete", &R::after_audio_complete),
        core::field("ownedFramesOnly", &R::owned_frames_only), core::field("timestampedSpeech", &R::timestamped_speech),
        core::field("zavDecisionSaved", &R::zav_decision_saved),
        core::field("wavMatchesCapture", &R::wav_matches_capture), core::field("summarySaved", &R::summary_saved),
        core::field("historyMatches", &R::history_matches), core::field("screenshotRendered", &R::screenshot_rendered),
        core::field("reloadMatches", &R::reload_matches),
        core::field("freshProcessReadback", &R::fresh_process_readback),
        core::field("cleanupComplete", &R::cleanup_complete), core::field("starts", &R::starts),
        core::field("aiEnables", &R::ai_enables), core::field("manualCaptures", &R::manual_captures),
        core::field("pauses", &R::pauses), core::field("resumes", &R::resumes), core::field("finishes", &R::finishes),
        core::field("samples", &R::samples), core::field("finalSpeechEvents", &R::final_speech_events),
        core::field("zavTextDecisions", &R::zav_text_decisions), core::field("aiReferences", &R::ai_references),
        core::field("loads", &R::loads), core::field("unexpectedActions", &R::unexpected_actions));
  }
};

// What the after-speech step computes; zero until then.
struct AfterRecord {
  std::uint64_t pcm_quarters = 0;
  bool association = false, dom_cues = false, new_speech = false, new_samples = false;
  std::uint64_t parts_after_resume = 0, parts_with_cues_after_resume = 0, new_references = 0, references_with_cues = 0;

  bool operator==(const AfterRecord&) const = default;
  static constexpr auto fields() {
    using R = AfterRecord;
    return core::record<R>(
        "AfterRecord", core::field("pcmQuarters", &R::pcm_quarters), core::field("association", &R::association),
        core::field("domCues", &R::dom_cues), core::field("newSpeech", &R::new_speech),
        core::field("newSamples", &R::new_samples), core::field("partsAfterResume", &R::parts_after_resume),
        core::field("partsWithCuesAfterResume", &R::parts_with_cues_after_resume),
        core::field("newReferences", &R::new_references), core::field("referencesWithCues", &R::references_with_cues));
  }
};

// The last page state the driver observed.
struct RecordingUiSnapshot {
  bool start_ready = false, recording_controls = false, ai_checked = false;
  std::uint64_t manual_count = 0;
  bool paused = false, transcript_visible = false, summary_visible = false, image_rendered = false,
       image_matches = false, error_visible = false;

  bool operator==(const RecordingUiSnapshot&) const = default;
  static constexpr auto fields() {
    using R = RecordingUiSnapshot;
    return core::record<R>(
        "RecordingUiSnapshot", core::field("startReady", &R::start_ready),
        core::field("recordingControls", &R::recording_controls), core::field("aiChecked", &R::ai_checked),
        core::field("manualCount", &R::manual_count), core::field("paused", &R::paused),
        core::field("transcriptVisible", &R::transcript_visible), core::field("summaryVisible", &R::summary_visible),
        core::field("imageRendered", &R::image_rendered), core::field("imageMatches", &R::image_matches),
        core::field("errorVisible", &R::error_visible))
        .deny_unknown_fields();
  }
};

// The recorded meeting condensed: its id and five lowercase SHA-256 digests (the stored
// transcript lines, "summary.md", the WAVs, the visual references and the first reference's
// PNG). Two runs that find one unchanged meeting build equal proofs.
struct RecordingUiProof {
  std::string session, transcript, summary, wav, references, image;

  bool operator==(const RecordingUiProof&) const = default;
  static constexpr auto fields() {
    using R = RecordingUiProof;
    return core::record<R>("RecordingUiProof", core::field("session", &R::session),
                           core::field("transcript", &R::transcript), core::field("summary", &R::summary),
                           core::field("wav", &R::wav), core::field("references", &R::references),
                           core::field("image", &R::image))
        .deny_unknown_fields();
  }
};

struct RecordingUiMonitor {
  std::string id, label;
  std::int64_t x = 0, y = 0;
  std::uint64_t width = 0, height = 0;
  bool operator==(const RecordingUiMonitor&) const = default;
};

struct PausedSnapshot {
  std::string digest;
  std::uint64_t bytes = 0;
  std::uint64_t samples = 0;
  bool operator==(const PausedSnapshot&) const = default;
};

struct ProgressMemo {
  std::string phase;
  std::uint64_t step = 0;
  std::chrono::steady_clock::time_point at;
  bool operator==(const ProgressMemo&) const = default;
};

struct RecordingUiCaseState {
  // An admitted action not recorded yet; `pending_lease` is the number the last admitted one got.
  bool pending_action = false;
  std::uint64_t pending_lease = 0;
  bool last_sample_present = false;
  std::int64_t last_sample_ms = 0;
  std::filesystem::path root;
  RecordingUiReport report;
  std::string expected_capture;
  std::optional<std::string> session_id;
  RecordingUiMonitor monitor;
  std::optional<PausedSnapshot> paused_snapshot;
  // The verified meeting: stored by the finished step, or the checkpoint's in a readback.
  std::optional<RecordingUiProof> proof;
  // The reference PCM of the before, paused and after stimuli.
  std::optional<std::array<std::string, 3>> stimulus_references;
  std::optional<ProgressMemo> progress_memo;
  std::optional<std::uint32_t> fixture_window;
  // The running capture's PCM, kept from the started step on.
  std::shared_ptr<capture::KeptPcm> capture_buffer;
  std::chrono::steady_clock::time_point last_transition;
  AfterRecord after;
  std::optional<RecordingUiSnapshot> latest_snapshot;
  // Increased on every recorded failure and when the lease is released.
  std::uint64_t notifier = 0;
  std::set<std::string> references_at_resume;
  std::set<std::string> decided_references;
  std::map<std::string, std::uint64_t> speech_parts;
  // The capture run the case meeting's speech parts descend from: the first one seen.
  std::optional<std::string> speech_run;
  std::set<std::string> cue_parts;
  std::uint64_t account = 0;
  std::uint64_t step = 0;
  std::optional<std::string> failure;
  std::uint64_t samples_at_resume = 0, final_speech_events_at_resume = 0, zav_text_decisions_at_resume = 0,
                ai_references_at_resume = 0;
  std::uint64_t capture_mark = 0;
  std::int64_t resume_time_ms = 0;
  bool readback = false, system = false, armed = false, done = false, lease = false;

  bool operator==(const RecordingUiCaseState&) const = default;
};

// The record a check installs: phase "recording_ui_preparing", step 0 (10 in a readback); the
// system case starts with captureSource "system" and both source flags false, a readback with
// the five flags its checkpoint proved.
RecordingUiCaseState initial_recording_ui_case(std::filesystem::path root, std::uint64_t account, bool readback,
                                               bool system);

// False, leaving the record alone, when one is installed already.
bool install_recording_ui_state(RecordingUiCaseState state);
// Runs `change` under the record's lock; false, without calling it, when there is none.
bool update_recording_ui_state(const std::function<void(RecordingUiCaseState&)>& change);
// A copy; none before the install.
std::optional<RecordingUiCaseState> recording_ui_state();
// The failure rule: phase and failure become the code, passed false, one more unexpected
// action, the lease cleared and the notifier increased. `apply_` is for a writer that holds the
// record already.
void record_recording_ui_failure(std::string_view code);
void apply_recording_ui_failure(RecordingUiCaseState& state, std::string_view code);
// Empties the slot, for a test that installs a case of its own.
void clear_recording_ui_state();

}  // namespace quorvil::sealed_case
