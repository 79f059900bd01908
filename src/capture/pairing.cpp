/*
 * Chooses the next step from the two queue fronts and the current time alone, changing neither
 * queue, so the caller must remove the blocks it is told to process.
 */
#include "capture/pairing.h"

#include <algorithm>

#include "capture/resampler.h"

namespace quorvil::capture {
namespace {

using Step = PairingDecision::Step;

PairingDecision alone(bool microphone) { return {microphone ? Step::MicAlone : Step::SystemAlone, 0, {}}; }

// Waits until `instant` is 81 ms old; nullopt when it already is.
std::optional<MonoClock::duration> time_to_age(MonoInstant instant, MonoInstant now) {
  auto due = instant + kPairingTolerance;
  if (now >= due) return std::nullopt;
  return due - now;
}

}  // namespace

PairingDecision decide_pairing(const PairingInputs& in, MonoInstant now) {
  const bool has_mic = !in.microphone.empty();
  const bool has_system = !in.system.empty();
  if (!has_mic && !has_system) return {};

  // With one source switched off no partner can come, so whatever waits goes on without delay.
  if (!(in.microphone_enabled && in.system_enabled)) return alone(has_mic);

  if (has_mic && has_system) {
    const auto& mic = in.microphone.front();
    const auto& sys = in.system.front();
    // Both instants are taken at the same sample count, the shorter front's length, so blocks of
    // unequal size stay comparable.
    const auto n = std::min(mic.samples.size(), sys.samples.size());
    auto mic_at = chunk_instant_at(mic, n);
    auto sys_at = chunk_instant_at(sys, n);
    if (!mic_at || !sys_at) return alone(true);
    auto diff = *mic_at > *sys_at ? *mic_at - *sys_at : *sys_at - *mic_at;
    // The limit is exclusive: instants at 100 and 180 ms pair, 100 and 181 ms do not. In the
    // second case, at 150 ms with the later source open, the result is a wait of 31 ms; from 181
    // ms on the earlier block goes alone.
    if (diff < kPairingTolerance) return {Step::Pair, n, {}};
    const bool mic_earlier = *mic_at <= *sys_at;
    const bool other_open = mic_earlier ? in.system_open : in.microphone_open;
    if (other_open) {
      if (auto wait = time_to_age(mic_earlier ? *mic_at : *sys_at, now)) return {Step::Wait, 0, *wait};
    }
    return alone(mic_earlier);
  }

  const auto& front = has_mic ? in.microphone.front() : in.system.front();
  const bool other_open = has_mic ? in.system_open : in.microphone_open;
  if (other_open) {
    if (auto wait = time_to_age(front.captured_at, now)) return {Step::Wait, 0, *wait};
  }
  return alone(has_mic);
}

}  // namespace quorvil::capture
