/*
 * Replays a video by jumping a simulated clock to the earliest waiting event: a frame, a speech
 * release or a queued speech dispatch. run_visual_replay checks the inputs, prepares the folder
 * and hands everything to one ReplayRun, whose loop installs the frame, delivers speech, and then
 * lets the speech queue and the visual gate ask for decisions. Each decision is awaited and saved
 * before the loop goes on, so session, queue and counters have one user at a time. When nothing is
 * waiting, the frame stream must be at its end before the report is written.
 */
#include "visual_commands/visual_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics_log.h"
#include "host/error_event.h"
#include "visual/decision_commit.h"
#include "visual/decision_evaluation.h"
#include "visual/decision_request.h"
#include "visual/speech_decision.h"
#include "visual/speech_queue.h"
#include "visual/visual_options.h"
#include "visual/visual_session.h"
#include "visual/visual_store.h"
#include "visual_commands/decision_client.h"
#include "visual_commands/replay_frames.h"
#include "visual_commands/replay_output.h"
#include "visual_commands/replay_speech.h"
#include "visual_commands/replay_wall_timing.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/visual_context_start.h"
#include "visual_commands/visual_gate.h"

namespace quorvil::visual_commands {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The test subtracts because a + b could itself wrap; a sum past the range stays at kNever.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kNever - b ? kNever : a + b; }

// Truncates, so 1.9 ms gives 1; a negative duration gives 0 instead of wrapping.
std::uint64_t whole_ms(Clock::duration duration) {
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Shared by the "replay_finished" event and the report file, so both carry the same counters under
// the same names.
core::Json report_details(const ReplayReport& report) {
  core::Json details = core::Json::object();
  details["durationMs"] = report.duration_ms;
  details["sampledFrames"] = report.sampled_frames;
  details["requests"] = report.requests;
  details["failedRequests"] = report.failed_requests;
  details["screenshots"] = report.screenshots;
  details["simulatedDecisionLatencyMs"] = report.simulated_decision_latency_ms;
  return details;
}

// One run, used once: the session, the clock, the speech and the counters are its own.
class ReplayRun {
 public:
  // The session takes its folder from m_in because `inputs` has already been moved from. Members
  // are initialised in declaration order, so m_in must stay declared before m_session.
  ReplayRun(VisualReplayInputs inputs, std::vector<storage::TranscriptLine> lines, ReplaySpeechSchedule schedule,
            visual::ScreenContextClient client, ReplayWallTiming& timing)
      : m_in(std::move(inputs)),
        m_lines(std::move(lines)),
        m_schedule(std::move(schedule)),
        m_client(std::move(client)),
        m_timing(timing),
        m_session(visual::new_visual_capture_session(m_in.visual_dir)) {
    m_report.duration_ms = m_in.duration_ms;
  }

  core::Task<core::Result<ReplayReport>> run();

 private:
  void set_up_session();
  std::optional<std::uint64_t> next_time() const;
  // The time the session sees: with an origin of 10000, simulated 4000 becomes 14000. The loop's
  // own comparisons stay in simulated time.
  std::uint64_t absolute(std::uint64_t simulated) const { return saturating_add(simulated, m_in.timeline_origin_ms); }
  // Simulated times stay within a day and a few seconds, well inside the clock's range.
  visual::MonotonicTime instant(std::uint64_t simulated) const {
    // Lets simulated time be compared with the queue's dispatch times: 4000 is m_started plus 4 s,
    // however long the run has really taken.
    return m_started + std::chrono::milliseconds(static_cast<std::int64_t>(simulated));
  }
  core::Task<core::Status> take_frame(ReplayFrameReceiver& frames);
  void deliver_due_speech();
  core::Task<void> text_decision();
  core::Task<void> visual_decision();
  core::Task<void> run_decision(visual::PreparedDecision request);
  core::Task<core::Status> finish(ReplayFrameReceiver& frames);

  VisualReplayInputs m_in;
  std::vector<storage::TranscriptLine> m_lines;
  ReplaySpeechSchedule m_schedule;
  visual::ScreenContextClient m_client;
  // Owned by the caller, which must keep it alive until run() has completed.
  ReplayWallTiming& m_timing;
  visual::VisualContextSession m_session;
  visual::SpeechQueue m_queue;
  ReplayTranscript m_transcript;
  TextDecisionTracker m_tracker;
  ReplayReport m_report;
  std::uint64_t m_frame_budget = 0;
  std::uint64_t m_now = 0;  // simulated
  // True from the start with m_next_frame at 0, so the frame at time zero is the first one
  // expected.
  bool m_frame_pending = true;
  std::uint64_t m_next_frame = 0;
  // Index of the first event not yet delivered; it only moves forward, so no event is delivered
  // twice.
  std::size_t m_next_speech = 0;
  visual::MonotonicTime m_started;
};

// Must come first in a run: the decoder needs the byte cap set here, and instant() needs
// m_started.
void ReplayRun::set_up_session() {
  log_visual_session_started(m_session);
  visual::persist_visual_options(m_session, m_in.options);
  if (visual::writes_details(m_session)) {
    core::Json started = core::Json::object();
    started["durationMs"] = m_in.duration_ms;
    started["segments"] = m_lines.size();
    started["simulatedDecisionLatencyMs"] = 0;
    visual::log_visual_session_event(m_session, "replay_started", std::move(started));
    if (m_schedule.warning) {
      core::Json warning = core::Json::object();
      warning["reason"] = *m_schedule.warning;
      warning["transcriptDelivery"] = m_schedule.delivery;
      visual::log_visual_session_event(m_session, "replay_timing_warning", std::move(warning));
    }
    core::Json schedule = core::Json::object();
    schedule["events"] = m_schedule.events.size();
    schedule["transcriptDelivery"] = m_schedule.delivery;
    visual::log_visual_session_event(m_session, "replay_speech_schedule", std::move(schedule));
  }
  m_started = Clock::now();
  m_frame_budget = screenshot_byte_cap(m_in.options);
}

// The earliest of the three sources, or none when all are exhausted, which ends the loop. With a
// frame at 4000, speech at 3200 and a dispatch at 3500 the answer is 3200.
std::optional<std::uint64_t> ReplayRun::next_time() const {
  std::optional<std::uint64_t> next;
  auto consider = [&next](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
  if (m_frame_pending) consider(m_next_frame);
  if (m_next_speech < m_schedule.events.size()) consider(m_schedule.events[m_next_speech].release_ms);
  if (!m_queue.items.empty()) {
    const auto now = instant(m_now);
    if (m_queue.next_dispatch_at && *m_queue.next_dispatch_at >= now) {
      consider(saturating_add(m_now, whole_ms(*m_queue.next_dispatch_at - now)));
    } else {
      // An item without a dispatch time, or with one already past, is due now: the loop makes
      // another pass without moving the clock.
      consider(m_now);
    }
  }
  return next;
}

core::Task<core::Status> ReplayRun::take_frame(ReplayFrameReceiver& frames) {
  const auto wait_started = Clock::now();
  auto message = co_await frames.next();
  // Called only while a frame is expected, so a closed stream is an error here, whereas finish()
  // requires it. A message can also carry the decoder's own error.
  if (!message) co_return core::fail(std::string(kFrameStreamEndedEarly));
  if (!*message) co_return std::unexpected(std::move(*message).error());
  m_timing.record("frame_wait", wait_started);
  const auto install_started = Clock::now();
  ReplayFrame frame = std::move(**message);
  // The decoder's stamp must equal the clock exactly; otherwise the speech would be judged against
  // a picture from another moment.
  if (frame.media_time_ms != m_now) co_return core::fail(std::string(kReplayFrameTimestampMismatch));
  if (visual::writes_details(m_session)) {
    core::Json prepared = core::Json::object();
    prepared["bytes"] = frame.png->size();
    prepared["consumerWaitMs"] = whole_ms(install_started - wait_started);
    prepared["decodeMs"] = frame.decode_ms;
    prepared["mediaTimeMs"] = frame.media_time_ms;
    prepared["prepareMs"] = frame.prepare_ms;
    visual::log_visual_session_event(m_session, "replay_frame_prepared", std::move(prepared));
  }
  (void)visual::push_captured_frame(m_session, absolute(m_now), frame.png, frame.image_hash);
  visual::update_capture_context(m_session, std::move(frame.preview));
  m_timing.record("frame_install_and_preview_observation", install_started);
  ++m_report.sampled_frames;
  // The end is exclusive: at 2 s steps a 5000 ms video gives frames at 0, 2000 and 4000, and a
  // 4000 ms video only 0 and 2000.
  m_next_frame = saturating_add(m_now, kReplaySampleIntervalMs);
  m_frame_pending = m_next_frame < m_in.duration_ms;
  co_return core::ok();
}

// Stops at the first event released later than now, so the schedule must be ordered by release
// time.
void ReplayRun::deliver_due_speech() {
  const auto started = Clock::now();
  while (m_next_speech < m_schedule.events.size() && m_schedule.events[m_next_speech].release_ms <= m_now) {
    deliver_replay_speech(m_schedule.events[m_next_speech], absolute(m_now), m_now, m_transcript, m_tracker, m_queue,
                          m_schedule.delivery, m_session);
    ++m_next_speech;
  }
  m_timing.record("speech_delivery_and_diagnostics", started);
}

// Takes at most one item per pass. Whatever remains keeps the queue non-empty, so next_time()
// brings the loop back for it.
core::Task<void> ReplayRun::text_decision() {
  auto entry = visual::pop_due_speech_item(m_queue, instant(m_now));
  if (!entry) co_return;
  const auto started = Clock::now();
  auto request = visual::prepare_speech_decision(m_session, entry->transcript_id, entry->speech_end_ms, entry->text,
                                                 visual::DecisionMode::text);
  // Appended after the preparation, so the request is prepared before its own text joins the
  // dialogue, and appended even when no request came of it, so later items still have it.
  visual::append_preceding_dialogue(m_session, entry->text);
  m_timing.record("text_prepare_dedup_and_association", started);
  if (request) co_await run_decision(std::move(*request));
}

core::Task<void> ReplayRun::visual_decision() {
  const auto started = Clock::now();
  auto request = evaluate_visual_gate(m_session, absolute(m_now));
  m_timing.record("visual_gate_prepare_and_dedup", started);
  if (request) co_await run_decision(std::move(*request));
}

core::Task<void> ReplayRun::run_decision(visual::PreparedDecision request) {
  // Counted before the outcome is known: failed requests are included in this number as well as in
  // failed_requests.
  ++m_report.requests;
  const auto started = Clock::now();
  auto inputs = decision_inputs(request, m_in.visual_dir);
  visual::DecisionOutcome outcome = co_await visual::request_screen_context_decision(std::move(inputs), m_client);
  m_timing.record("decision_request_including_payload", started);
  const auto saving = Clock::now();
  const std::uint64_t at = absolute(m_now);
  // The run waits here, so the session is the worker's alone meanwhile.
  auto save = [this, &request, &outcome, at] {
    visual::evaluate_live_decision(m_session, request, outcome, at, m_frame_budget);
    return visual::commit_visual_reference(m_session, std::move(request), outcome);
  };
  auto saved = co_await core::Runtime::global().run_blocking(std::move(save));
  m_timing.record("decision_completion_dedup_and_save", saving);
  if (saved) {
    // Counts saved items, not decisions, so one request can add zero or several.
    m_report.screenshots += saved->size();
    co_return;
  }
  // A failed decision is counted and logged but does not end the replay, unlike a frame error.
  ++m_report.failed_requests;
  if (visual::writes_details(m_session)) {
    core::Json failed = core::Json::object();
    failed["error"] = saved.error().message;
    failed["virtualTimeMs"] = at;
    visual::log_visual_session_event(m_session, "replay_decision_failed", std::move(failed));
  }
}

// Reads once more after the last expected frame: a further frame or a late decoder error fails the
// run, and then no report is written.
core::Task<core::Status> ReplayRun::finish(ReplayFrameReceiver& frames) {
  const auto draining = Clock::now();
  auto message = co_await frames.next();
  if (message && !*message) co_return std::unexpected(std::move(*message).error());
  if (message) co_return core::fail(std::string(kUnexpectedExtraFrame));
  m_timing.record("decoder_shutdown", draining);
  const auto finishing = Clock::now();
  visual::finish_visual_session(m_session);
  visual::log_visual_session_event(m_session, "replay_finished", report_details(m_report));
  // The text is built before the worker starts, so the worker touches nothing of the run.
  auto write = [dir = m_in.visual_dir, text = replay_report_json(m_report)] {
    return visual::write_visual_file_atomic(dir / "replay-report.json", text);
  };
  auto written = co_await core::Runtime::global().run_blocking(std::move(write));
  if (!written) co_return std::unexpected(std::move(written).error());
  // Full progress, 29 %, is sent only after the report is on disk.
  emit_replay_progress(m_in.app, m_in.duration_ms, m_in.duration_ms, m_report.requests, m_report.screenshots);
  m_timing.record("finish_and_report_persistence", finishing);
  m_timing.complete();
  co_return core::ok();
}

core::Task<core::Result<ReplayReport>> ReplayRun::run() {
  const auto setup_started = Clock::now();
  set_up_session();
  // Started before the loop and read through one receiver; take_frame() relies on its frames
  // arriving in the order of the clock.
  auto frames = start_replay_frame_decoder(m_in.ffmpeg, m_in.video, m_in.duration_ms, m_frame_budget);
  if (visual::writes_details(m_session)) {
    core::Json decoder = core::Json::object();
    decoder["prefetchFrames"] = 2;
    decoder["processes"] = 1;
    decoder["sampling"] = "2s_fps_round_up";
    decoder["temporaryFrameFiles"] = false;
    visual::log_visual_session_event(m_session, "replay_decoder_started", std::move(decoder));
  }
  m_timing.record("setup", setup_started);
  for (;;) {
    const auto next = next_time();
    if (!next) break;
    m_now = *next;
    // Limits the visual gate to passes that brought a new frame; on a speech-only pass the gate
    // would weigh the same preview again.
    bool installed = false;
    if (m_frame_pending && m_next_frame == m_now) {
      auto taken = co_await take_frame(frames);
      if (!taken) co_return std::unexpected(std::move(taken).error());
      installed = true;
    }
    // The order matters when events coincide. At 4000 with both a frame and speech, the frame is
    // installed first, so the speech is judged with it in the session, and the text decision
    // finishes before the visual gate looks.
    deliver_due_speech();
    co_await text_decision();
    if (installed) co_await visual_decision();
    const auto emitting = Clock::now();
    // Queued speech can be dispatched after the video's end, so the shown time is held at the
    // duration.
    emit_replay_progress(m_in.app, std::min(m_now, m_in.duration_ms), m_in.duration_ms, m_report.requests,
                         m_report.screenshots);
    m_timing.record("progress_ui_dispatch", emitting);
  }
  auto finished = co_await finish(frames);
  if (!finished) co_return std::unexpected(std::move(finished).error());
  co_return m_report;
}

}  // namespace

std::string replay_report_json(const ReplayReport& report) { return core::to_pretty_json(report_details(report)); }

void emit_replay_progress(const host::AppHandle& app, std::uint64_t simulated_ms, std::uint64_t duration_ms,
                          std::uint64_t requests, std::uint64_t screenshots) {
  // Maps the replay onto its 15 to 29 % share of the whole pipeline: 60 s of 120 s gives 22 %. The
  // floor of 1 avoids dividing by zero.
  const double percent =
      15.0 + 14.0 * static_cast<double>(simulated_ms) / static_cast<double>(std::max<std::uint64_t>(duration_ms, 1));
  host::emit_pipeline_progress(app, "batch_transcription", percent,
                               fmt::format("Screenshot simulation: {} / {} seconds \u00b7 {} decisions \u00b7 {} captures",
                                           simulated_ms / 1000, duration_ms / 1000, requests, screenshots));
}

// Duration, transcript lines and client are checked before the output folder is prepared, so an
// input refused here does not use up the folder's single run.
core::Task<core::Result<ReplayReport>> run_visual_replay(VisualReplayInputs inputs) {
  if (inputs.duration_ms == 0 || inputs.duration_ms > kLongestReplayMs) {
    co_return core::fail(std::string(kReplayDurationOutOfRange));
  }
  // Declared before the run, which keeps a reference to it and so must be destroyed first.
  ReplayWallTiming timing(inputs.visual_dir);
  auto lines = replay_timeline_lines(std::move(inputs.lines), inputs.duration_ms);
  if (!lines) co_return std::unexpected(std::move(lines).error());
  auto schedule = build_replay_speech_schedule(*lines, inputs.words, inputs.duration_ms);
  auto client = visual::init_screen_context_client(inputs.client, inputs.options);
  if (!client) co_return std::unexpected(std::move(client).error());
  // Copies what it needs while `inputs` and `schedule` are still whole; both are moved into the
  // run below.
  const ReplayRunRecord record{inputs.duration_ms, inputs.options, inputs.timeline_origin_ms, schedule.delivery,
                               schedule.warning};
  auto prepare = [dir = inputs.visual_dir, record] { return prepare_replay_output(dir, record); };
  auto prepared = co_await core::Runtime::global().run_blocking(std::move(prepare));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  auto run = std::make_unique<ReplayRun>(std::move(inputs), std::move(*lines), std::move(schedule), std::move(*client),
                                         timing);
  // Awaited here, not returned as a task, since the coroutine works on the run object that this
  // frame owns.
  co_return co_await run->run();
}

}  // namespace quorvil::visual_commands
