#include "capture/processing_loop.h"

#include <fmt/format.h>

#include "capture/capture_handoff.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kTarget = "quorvil::capture::processing_loop";

// Twice the sources' wake-up span: while audio flows their wake-ups come first.
constexpr MonoClock::duration kQuietBlockLimit = 2 * kHandoffWakeSpan;

void log_closed(CaptureInput input, const ProcessingCore& core) {
  core::log::info(kTarget, fmt::format("[pipeline:dsp] {} channel closed (iterations={})",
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
  auto paused = [&] { return setup.paused && setup.paused->load(); };
  // When a block waiting for its partner is due to be processed alone.
  std::optional<MonoInstant> pairing_due;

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
        auto& queue = input == CaptureInput::Microphone ? setup.microphone : setup.system;
        auto got = queue.try_receive();
        if (got.item) {
          if (!paused()) {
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
      // A block waiting for its partner is due once it is 81 ms old even if nothing arrives.
      // The sources wake the loop once per kHandoffWakeSpan of audio; blocks queued after a
      // source's last wake-up are taken at the latest kQuietBlockLimit later (a source that
      // stalls wakes nobody).
      const auto now = MonoClock::now();
      std::optional<MonoClock::duration> limit;
      if (pairing_due) limit = std::max<MonoClock::duration>(*pairing_due - now, MonoClock::duration::zero());
      if (core.is_open(CaptureInput::Microphone) || core.is_open(CaptureInput::System)) {
        limit = std::min<MonoClock::duration>(limit.value_or(kQuietBlockLimit), kQuietBlockLimit);
      }
      // While a block waits for its partner the loop looks again when it is due, taking what
      // the sources queued meanwhile: they need not wake it before then. Without such a block
      // they wake it at their pace.
      const auto looks_by = pairing_due ? std::optional<MonoInstant>(now + *limit) : std::nullopt;
      setup.microphone.looks_by(looks_by);
      setup.system.looks_by(looks_by);
      if (limit) {
        const bool rang = co_await doorbell->wait_for(*limit);
        if (!rang) break;
      } else {
        co_await doorbell->wait();
      }
    }
    if (stop) {
      core::log::info(kTarget, fmt::format("[pipeline:dsp] stop signal received (iterations={}, asr_chunks_sent={})",
                                           core.counters().iterations, core.counters().asr_chunks_sent));
      core.flush_live();
      co_return;
    }

    // Take everything else already waiting.
    for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
      if (!core.is_open(input)) continue;
      auto& queue = input == CaptureInput::Microphone ? setup.microphone : setup.system;
      auto drained = core.drain(input, queue, paused());
      if (drained.closed) log_closed(input, core);
      if (input == CaptureInput::System && drained.non_zero) last_system->set(MonoClock::now());
    }

    // Pair and process.
    auto now = LoopNow::read();
    const auto pairing_wait = core.process_ready(now);
    pairing_due = pairing_wait ? std::optional<MonoInstant>(now.mono + *pairing_wait) : std::nullopt;

    core.report_storage_failure();

    // Both sources gone.
    if (core.finished()) co_return;

    // Status line.
    if (core.status_due(now.mono)) core.write_status(now.mono);
  }
}

}  // namespace quorvil::capture
