/*
 * Carries a single stage window from opening to verdict. run_reliability_stage calls three steps
 * in a fixed order: open_window records a baseline in a WindowStart, await_cue_and_marker polls
 * until the window may close, and evaluate_window measures what was added since that baseline. The
 * verdict itself comes from evaluate_stage, which works only on the values handed to it and
 * touches neither clock nor files. The collector and the PCM handle keep growing while the window
 * runs, so each step takes its own copy of the lines or the size before comparing.
 */
#include "selfcheck/reliability/reliability_stage.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "core/json_depth.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/recording/speech_match.h"
#include "selfcheck/reliability/reliability_finish.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kMarkerLimit = 1024;
constexpr std::size_t kRejectedStageLimit = 4096;
constexpr auto kPollInterval = 150ms;
constexpr std::uint64_t kStageSampleRate = 16000;
// In tenths of a second: the longest window the quarter matcher searches.
constexpr std::uint64_t kShortHorizon = 1800;
constexpr std::uint64_t kLongHorizon = 1900;

// The soak kinds follow a timetable counted from the run's start; Interruption has none, so its
// windows start whenever they are reached and may end early.
bool is_soak(ReliabilityKind kind) { return kind != ReliabilityKind::Interruption; }

std::uint64_t scheduled_seconds(std::uint64_t index, ReliabilityKind kind) {
  return is_soak(kind) ? index * reliability_stage_seconds(kind) : 0;
}

// Cross-multiplied so that the bounds stay exact in integers. A 60 second window, for example,
// expects 960,000 samples and accepts 912,000 through 1,008,000, both ends included.
bool samples_in_window_range(std::uint64_t samples, ReliabilityKind kind) {
  const std::uint64_t expected = reliability_stage_seconds(kind) * kStageSampleRate;
  return samples * 100 >= expected * 95 && samples * 100 <= expected * 105;
}

// The count is the collector's running total, not a per-window one: window 1 of an interruption
// run must open with exactly one failure on record, and every other window with none.
std::uint64_t expected_capture_failures(const StageWindow& window) {
  return window.kind == ReliabilityKind::Interruption && window.index == 1 ? 1 : 0;
}

enum class Marker { Absent, Valid, Invalid };

// Absent lets the polling go on, while Invalid ends the stage at once. An empty or half-written
// marker reads as Invalid, so the player has to put the finished file in place in one step.
Marker read_marker(const StageWindow& window) {
  const fs::path path = window.root / playback_marker_name(window.index);
  struct stat entry {};
  // lstat looks at the entry itself, so a dangling link is not taken for a missing marker. Only
  // ENOENT means the player is not done yet; any other error is Invalid.
  if (::lstat(path.c_str(), &entry) != 0) return errno == ENOENT ? Marker::Absent : Marker::Invalid;
  auto text = read_private_file(path, kMarkerLimit);
  if (!text) return Marker::Invalid;
  return playback_marker_matches(*text, window.index) ? Marker::Valid : Marker::Invalid;
}

// Left only in a marked root given in its canonical form, and never over an earlier one.
void leave_rejected_stage(const StageWindow& window, const StageProof& proof) {
  const fs::path& root = window.root;
  std::error_code error;
  // symlink_status does not follow a final link, so a root that is itself a link to a directory
  // gets no record.
  if (!root.is_absolute() || !canonical_as_given(root) || !fs::is_directory(fs::symlink_status(root, error)) ||
      !sealed_case::is_standalone_ui_root(root)) {
    return;
  }
  const fs::path path = root / kRejectedStageFile;
  struct stat entry {};
  if (::stat(path.c_str(), &entry) == 0 || errno != ENOENT) return;
  const core::Json value = {{"kind", core::to_json_value(window.kind)},
                            {"phase", "reliability_stage_audio_or_speech_mismatch"},
                            {"stageProof", stage_proof_value(proof)},
                            {"version", 1}};
  const std::string text = value.dump();
  // Best effort: an oversized record is dropped and a failed write ignored, so the caller still
  // reports the mismatch and not a problem with this file.
  if (text.size() <= kRejectedStageLimit) (void)write_fresh_private_file(path, text);
}

// The totals at the moment the window opens. Later steps subtract or compare against them, so
// audio and lines from earlier windows do not count towards this one.
struct WindowStart {
  std::uint64_t pcm_bytes = 0;
  std::uint64_t live_events = 0;
  std::uint64_t capture_failures = 0;
  ReliabilityInstant deadline;
};

// The baseline has to be complete before the ready phase is recorded. The player acts on that
// phase, and sound or lines it causes must land after the baseline to count as growth.
core::Task<core::Result<WindowStart>> open_window(const StageWindow& window, const ReliabilityHandle& handle,
                                                  ReliabilityEventCollector& collector) {
  auto healthy = co_await check_reliability_capture(window.root, window.account, window.app, handle, window.kind);
  QV_CO_TRY(std::move(healthy));
  const std::uint64_t scheduled = scheduled_seconds(window.index, window.kind);
  if (is_soak(window.kind)) {
    const std::uint64_t elapsed = elapsed_whole_seconds(window.run_start, window.clock.now());
    // A soak window may open up to two seconds late but never early. With a scheduled start of
    // 120, anything from 120.0 to 121.9 seconds passes, since the elapsed time is cut to whole
    // seconds, and 122 fails.
    if (elapsed < scheduled || elapsed >= scheduled + 2) co_return check_failure("reliability_stage_schedule_missed");
  }
  WindowStart start;
  start.pcm_bytes = handle.pcm->size();
  const auto lines = collector.lines().copy();
  // The cue flag covers the whole run, so it must still be unset here. That is what lets later
  // steps read a set flag as heard within this window.
  if (lines.overflow || lines.cues.at(window.index)) co_return check_failure("reliability_cue_not_fresh");
  start.live_events = lines.lines;
  start.capture_failures = collector.failures().count();
  if (start.capture_failures != expected_capture_failures(window))
    co_return check_failure("reliability_unexpected_capture_failure");
  QV_CO_TRY(record_capture_phase(window.root, fmt::format("reliability_stage_{:02}_ready", window.index)));
  const auto length = std::chrono::seconds(reliability_stage_seconds(window.kind));
  // Counted from the run's start, not from now, so a late opening shortens this window instead of
  // pushing back the ones after it.
  start.deadline = is_soak(window.kind) ? window.run_start + std::chrono::seconds(scheduled) + length
                                        : window.clock.now() + length;
  co_return start;
}

// Polls until the window may be evaluated; true when the cue was heard.
core::Task<core::Status> await_cue_and_marker(const StageWindow& window, const ReliabilityHandle& handle,
                                              ReliabilityEventCollector& collector, const WindowStart& start) {
  while (true) {
    auto healthy = co_await check_reliability_capture(window.root, window.account, window.app, handle, window.kind);
    QV_CO_TRY(std::move(healthy));
    const auto lines = collector.lines().copy();
    // The total must stay what it was at opening, so even the interruption run's one expected
    // failure has to come before its window opens, not during it.
    if (lines.overflow || collector.failures().count() != start.capture_failures)
      co_return check_failure("reliability_unexpected_capture_failure");
    const bool heard = lines.lines > start.live_events && lines.cues.at(window.index);
    const Marker marker = read_marker(window);
    if (marker == Marker::Invalid) co_return check_failure("reliability_playback_marker_invalid");
    const bool ready = heard && marker == Marker::Valid;
    // An interruption window ends as soon as cue and marker are both there. A soak window runs on
    // to its deadline, because its sample count is later held to the window's full length.
    if (ready && !is_soak(window.kind)) co_return core::ok();
    // Tested after the cue and marker were read in this round, so evidence that arrives just
    // before the deadline still counts.
    if (window.clock.now() >= start.deadline) {
      if (ready) co_return core::ok();
      co_return check_failure("reliability_stage_live_or_playback_missing");
    }
    co_await window.clock.sleep(kPollInterval);
  }
}

core::Status evaluate_window(const StageWindow& window, const ReliabilityHandle& handle,
                             ReliabilityEventCollector& collector, const WindowStart& start,
                             ReliabilityReport& report) {
  const std::uint64_t now_bytes = handle.pcm->size();
  // Guards the unsigned subtraction below, which would wrap to a huge length if the capture had
  // become shorter.
  if (now_bytes < start.pcm_bytes) return check_failure("reliability_pcm_shrank");
  std::vector<std::uint8_t> grown;
  // An unreadable capture leaves the window without audio, which rejects it.
  (void)handle.pcm->read(start.pcm_bytes, static_cast<std::size_t>(now_bytes - start.pcm_bytes), grown);
  const auto lines = collector.lines().copy();
  StageMeasure measure;
  measure.index = window.index;
  // Measured from the start of the run, like the scheduled seconds in the same proof, and not from
  // the opening of this window.
  measure.elapsed_millis = elapsed_millis(window.run_start, window.clock.now());
  measure.live_events = lines.lines - start.live_events;
  measure.cue_heard = lines.cues.at(window.index);
  const auto evaluation =
      evaluate_stage(window.reference, std::string_view(reinterpret_cast<const char*>(grown.data()), grown.size()),
                     measure, window.kind);
  if (!evaluation.accepted) {
    leave_rejected_stage(window, evaluation.proof);
    return check_failure("reliability_stage_audio_or_speech_mismatch");
  }
  // The report is updated before it is written, so a failed write returns its error with this
  // stage already counted in memory.
  report.stage_proofs.push_back(evaluation.proof);
  ++report.completed_stages;
  ++report.pcm_growth_windows;
  ++report.live_growth_windows;
  ++report.cue_growth_windows;
  ++report.full_speech_stages;
  return write_reliability_result(window.root, report);
}

}  // namespace

std::uint64_t elapsed_whole_seconds(ReliabilityInstant start, ReliabilityInstant now) {
  // A negative span would turn into a huge number in the unsigned cast. Fractions are dropped:
  // 1,999 milliseconds count as 1 second.
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
}

std::uint64_t elapsed_millis(ReliabilityInstant start, ReliabilityInstant now) {
  if (now < start) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  const auto millis = static_cast<std::uint64_t>(nanos) / 1000000;
  return std::min<std::uint64_t>(millis, std::numeric_limits<std::uint64_t>::max());
}

// The proof is filled in completely even when the stage fails, because leave_rejected_stage writes
// it out to show which measurement fell short.
StageEvaluation evaluate_stage(std::string_view reference, std::string_view grown, const StageMeasure& measure,
                               ReliabilityKind kind) {
  StageEvaluation evaluation;
  auto& proof = evaluation.proof;
  proof.index = measure.index;
  proof.scheduled_seconds = scheduled_seconds(measure.index, kind);
  proof.elapsed_millis = measure.elapsed_millis;
  // Two bytes make a sample, and an odd last byte is ignored: 32,001 bytes give 16,000 samples.
  proof.pcm_samples = grown.size() / 2;
  proof.rms_microunits = recording::level_microunits(grown);
  proof.live_events = measure.live_events;
  proof.new_cue_matches = measure.cue_heard ? 1 : 0;
  const std::uint64_t horizon = kind == ReliabilityKind::SoakLong ? kLongHorizon : kShortHorizon;
  proof.full_speech_quarters = static_cast<std::uint64_t>(recording::count_speech_quarters(reference, grown, horizon));
  // Not tested here. It holds because run_reliability_stage evaluates a window only after a valid
  // marker was read; another caller has to ensure the same.
  proof.playback_completed = true;
  // new_cue_matches is recorded but does not decide; await_cue_and_marker has already insisted on
  // the cue. An interruption window skips the length test because it may close at any moment.
  evaluation.accepted = capture_substantial(proof.pcm_samples, proof.rms_microunits) &&
                        proof.full_speech_quarters == 4 && proof.live_events > 0 &&
                        (!is_soak(kind) || samples_in_window_range(proof.pcm_samples, kind));
  return evaluation;
}

bool playback_marker_matches(std::string_view text, std::uint64_t index) {
  const auto value = core::parse_json_bounded_or_discarded<core::Json>(text);
  // The size test rules out extra keys, so the two lookups below cover the whole object.
  if (value.is_discarded() || !value.is_object() || value.size() != 2) return false;
  const auto complete = value.find("complete");
  const auto found = value.find("index");
  // Each type is tested before its value is read. For index 3, the number 3 matches, while 3.0, -3
  // and "3" do not.
  return complete != value.end() && complete->is_boolean() && complete->get<bool>() && found != value.end() &&
         found->is_number_unsigned() && found->get<std::uint64_t>() == index;
}

// The window is taken by value so that it lives in this coroutine's frame while the steps, which
// hold references to it, are suspended. The handle, collector, report and the bytes behind
// window.reference must outlive the call.
core::Task<core::Status> run_reliability_stage(StageWindow window, const ReliabilityHandle& handle,
                                               ReliabilityEventCollector& collector, ReliabilityReport& report) {
  auto opened = co_await open_window(window, handle, collector);
  const WindowStart start = QV_CO_TRY(std::move(opened));
  auto awaited = co_await await_cue_and_marker(window, handle, collector, start);
  QV_CO_TRY(std::move(awaited));
  co_return evaluate_window(window, handle, collector, start, report);
}

}  // namespace quorvil::selfcheck
