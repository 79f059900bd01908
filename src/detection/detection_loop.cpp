#include "detection/detection_loop.h"

namespace quorvil::detection {

core::Task<std::chrono::milliseconds> DetectionPoll::tick() {
  const auto preferences = m_sources.preferences();
  // Asked on every wake, so that the status tells it while detection is off too.
  const bool supported = m_sources.supported();
  if (!preferences.enabled || !supported) {
    if (m_registered) m_sources.observation->unregister_consumer();
    m_registered = false;
    m_last.reset();
    if (run_unusable_tick(m_detection, m_sources.now(), preferences)) m_sources.emit_status();
    co_return kUnusablePause;
  }
  if (!m_registered) {
    m_sources.observation->register_consumer();
    m_registered = true;
    if (m_sources.prepare_window) m_sources.prepare_window();
  }
  const DetectionBusy busy = co_await m_sources.busy();
  const Instant now = m_sources.now();
  const auto current = m_sources.observation->current();
  Inputs inputs{current ? current->revision : 0, preferences, busy, m_sources.transition_held(),
                m_sources.account_scope()};
  // Nothing new: the sample still current stands for its present moment, as a copy would.
  if (current && m_last == inputs && repeat_usable_tick(m_detection, current->now, inputs.account_scope)) {
    co_return std::chrono::milliseconds::zero();
  }
  auto snapshot = m_sources.observation->latest();
  inputs.preferences = m_sources.preferences();
  UsableTick tick{now, std::move(snapshot), busy, inputs.transition_held, inputs.preferences, inputs.account_scope};
  if (run_usable_tick(m_detection, tick)) m_sources.emit_status();
  m_last.reset();
  if (current) m_last = std::move(inputs);
  co_return std::chrono::milliseconds::zero();
}

Instant next_tick_after(Instant start, std::chrono::milliseconds period, Instant now) {
  if (now < start) return start;
  const auto periods = (now - start) / period;
  return start + period * (periods + 1);
}

core::Task<void> meeting_detection_loop(DetectionPoll& poll) {
  const Instant start = std::chrono::steady_clock::now();
  for (;;) {
    const Instant next = next_tick_after(start, kDetectionPeriod, std::chrono::steady_clock::now());
    co_await core::sleep_for(next - std::chrono::steady_clock::now());
    const auto pause = co_await poll.tick();
    if (pause > std::chrono::milliseconds::zero()) co_await core::sleep_for(pause);
  }
}

}  // namespace quorvil::detection
