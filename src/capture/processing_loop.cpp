#include "capture/processing_loop.h"

#include <fmt/format.h>

#include <limits>

#include "capture/capture_handoff.h"
#include "core/alarm.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kProcessingLoopLog = "quorvil::capture::processing_loop";

// Twice the sources' wake-up span: while audio flows their wake-ups come first.
constexpr MonoClock::duration kQuietBlockLimit = 2 * kHandoffWakeSpan;
// While a pause waits for the audio captured up to its request, the loop takes the blocks
// this often, so that the pause learns soon that they came.
constexpr MonoClock::duration kPauseTailLook = std::chrono::milliseconds(10);

// Which blocks go on, by the pause cuts when there are any, otherwise all or, paused, none;
// and the passes the pauses ask for. A loop that ends answers every pass: nothing more will
// be kept.
struct PauseGate {
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<CaptureCuts> cuts;
  ~PauseGate() {
    if (cuts) cuts->pass_finished(std::numeric_limits<std::uint64_t>::max());
  }
  bool admit(CaptureInput input, CaptureChunk& chunk) const {
    const bool now_paused = paused && paused->load();
    return cuts ? cuts->admit(input, chunk, now_paused) : !now_paused;
  }
  ChunkAdmission admission(CaptureInput input) const {
    return [this, input](CaptureChunk& chunk) { return admit(input, chunk); };
  }
  // A look the loop owes a pause that waits for the last of its audio.
  std::optional<MonoInstant> tail_look() const {
    if (!cuts || !cuts->tail_pending()) return std::nullopt;
    return MonoClock::now() + kPauseTailLook;
  }
  std::uint64_t pass() const { return cuts ? cuts->pass_requested() : 0; }
  bool pass_due() const { return cuts && cuts->pass_due(); }
  bool settles(std::uint64_t pass) const { return cuts && !cuts->pass_done(pass); }
  // After each pass: what the loop kept, and its sources.
  void passed(const ProcessingCore& core, std::uint64_t pass, bool settled) const {
    if (!cuts) return;
    cuts->note_open(core.is_open(CaptureInput::Microphone), core.is_open(CaptureInput::System));
    if (settled) cuts->pass_finished(pass);
  }
};

void log_closed(CaptureInput input, const ProcessingCore& core) {
  core::log::info(kProcessingLoopLog, fmt::format("[pipeline:dsp] {} channel closed (iterations={})",
                                       input == CaptureInput::Microphone ? "mic" : "loopback",
                                       core.counters().iterations));
}

bool any_non_zero(const CaptureChunk& chunk) {
  for (float x : chunk.samples) {
    if (x != 0.0f) return true;
  }
  return false;
}

}  // namespace

core::Task<void> run_processing_loop(ProcessingLoopSetup setup) {
  ProcessingCore core(setup.params, setup.outputs);
  core.log_start();
  auto doorbell = setup.stop.doorbell();
  auto& last_system = setup.outputs.last_system_audio;
  const PauseGate gate{setup.paused, setup.cuts};
  auto queue_of = [&](CaptureInput input) -> CaptureReceiver& {
    return input == CaptureInput::Microphone ? setup.microphone : setup.system;
  };
  // Wakes the loop when a look is due although no source woke it.
  auto alarm = std::make_shared<core::Alarm>([doorbell] { doorbell->ring(); });
  // When a block waiting for its partner is due to be processed alone.
  std::optional<MonoInstant> pairing_due;
  // The sources wake the loop once per kHandoffWakeSpan of audio; blocks queued after a
  // source's last wake-up are taken by then at the latest (a source that stalls wakes nobody).
  auto quiet_due_from = [&](MonoInstant now) -> std::optional<MonoInstant> {
    if (!core.is_open(CaptureInput::Microphone) && !core.is_open(CaptureInput::System)) return std::nullopt;
    return now + kQuietBlockLimit;
  };
  std::optional<MonoInstant> quiet_due = quiet_due_from(MonoClock::now());

  while (true) {
    // Wait for the first of: the stop signal, a microphone block, a system-audio block.
    bool stop = false;
    while (true) {
      auto signal = setup.stop.try_receive();
      if (signal.item || signal.closed) {
        stop = true;
        break;
      }
      bool woke = false;
      for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
        if (woke || !core.is_open(input)) continue;
        auto got = queue_of(input).try_receive();
        if (got.item) {
          if (gate.admit(input, *got.item)) {
            if (input == CaptureInput::System && any_non_zero(*got.item)) last_system->set(MonoClock::now());
            core.accept(input, std::move(*got.item));
          }
          woke = true;
        } else if (got.closed) {
          log_closed(input, core);
          core.close_source(input);
          woke = true;
        }
      }
      if (woke) break;
      // A pause asks for a pass over what is queued.
      if (gate.pass_due()) break;
      // A block waiting for its partner is due once it is 81 ms old even if nothing arrives.
      std::optional<MonoInstant> wake_at = pairing_due;
      if (quiet_due && (!wake_at || *quiet_due < *wake_at)) wake_at = quiet_due;
      if (const auto look = gate.tail_look(); look && (!wake_at || *look < *wake_at)) wake_at = look;
      if (wake_at && MonoClock::now() >= *wake_at) break;
      // While a block waits for its partner the loop looks again when it is due, taking what
      // the sources queued meanwhile: they need not wake it before then. Without such a block
      // they wake it at their pace.
      const auto looks_by = pairing_due ? wake_at : std::nullopt;
      setup.microphone.looks_by(looks_by);
      setup.system.looks_by(looks_by);
      // The partner's arrival, seen by its source, moves the alarm on to the quiet limit: a
      // partner that comes in time costs no wake-up of its own, one that is late leaves the
      // alarm to go off when the waiting block is due.
      setup.microphone.forget_arrival_alarm();
      setup.system.forget_arrival_alarm();
      const auto awaited = core.awaited_source();
      if (!wake_at) {
        alarm->clear();
      } else if (pairing_due && awaited && quiet_due && *pairing_due < *quiet_due) {
        queue_of(*awaited).alarm_until_arrival(alarm, *pairing_due, *quiet_due);
      } else {
        alarm->set(*wake_at);
      }
      co_await doorbell->wait();
    }
    if (stop) {
      core::log::info(kProcessingLoopLog, fmt::format("[pipeline:dsp] stop signal received (iterations={}, asr_chunks_sent={})",
                                           core.counters().iterations, core.counters().asr_chunks_sent));
      // What the sources handed over before the stop is kept: the blocks still queued (up to
      // a wake-up span of them), paired where their partners came and alone where none will.
      for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
        if (core.is_open(input)) (void)core.drain(input, queue_of(input), gate.admission(input));
        core.close_source(input);
      }
      (void)core.process_ready(LoopNow::read());
      core.flush_live();
      co_return;
    }

    // Take everything else already waiting; a pause's pass is answered once what was queued
    // before it asked is kept.
    const auto pass = gate.pass();
    for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
      if (!core.is_open(input)) continue;
      auto drained = core.drain(input, queue_of(input), gate.admission(input));
      if (drained.closed) log_closed(input, core);
      if (input == CaptureInput::System && drained.non_zero) last_system->set(MonoClock::now());
    }

    // Pair and process.
    auto now = LoopNow::read();
    // The pause asks once the paused generation is closed: no partner of what waits can come.
    const bool settle = gate.settles(pass);
    const auto pairing_wait = core.process_ready(now, settle);
    pairing_due = pairing_wait ? std::optional<MonoInstant>(now.mono + *pairing_wait) : std::nullopt;
    quiet_due = quiet_due_from(now.mono);
    gate.passed(core, pass, settle);

    core.report_storage_failure();

    // Both sources gone.
    if (core.finished()) co_return;

    // Status line.
    if (core.status_due(now.mono)) core.write_status(now.mono);
  }
}

}  // namespace quorvil::capture
