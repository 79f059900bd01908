#include "capture/source_facts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "capture/resampler.h"

namespace quorvil::capture {
namespace {

InputFacts measure(std::span<const float> samples) {
  InputFacts facts;
  if (samples.size() > std::numeric_limits<std::uint32_t>::max()) {
    facts.kind = InputFacts::Kind::Unavailable;
    return facts;
  }
  for (float x : samples) {
    // Not measured, but the window still holds this many of the source's samples.
    if (!std::isfinite(x) || std::fabs(x) > 1.0f) {
      InputFacts unavailable{InputFacts::Kind::Unavailable};
      unavailable.samples = static_cast<std::uint32_t>(samples.size());
      return unavailable;
    }
    facts.sum_squares += static_cast<double>(x) * static_cast<double>(x);
    facts.peak = std::max(facts.peak, static_cast<double>(std::fabs(x)));
    if (x != 0.0f) ++facts.non_zero;
  }
  facts.kind = InputFacts::Kind::Measured;
  facts.samples = static_cast<std::uint32_t>(samples.size());
  return facts;
}

InputFacts window_facts(const CaptureChunk* side, bool enabled, std::size_t start, std::size_t end) {
  if (!enabled) return InputFacts{InputFacts::Kind::Disabled};
  if (!side || start >= side->samples.size()) return InputFacts{InputFacts::Kind::Missing};
  auto stop = std::min(end, side->samples.size());
  return measure(std::span<const float>(side->samples).subspan(start, stop - start));
}

SideInterval side_interval(const CaptureChunk* side, MonoInstant origin) {
  SideInterval out;
  if (!side) return out;
  if (auto interval = chunk_interval_us(*side, origin)) {
    out.state = SideInterval::State::Available;
    out.interval = *interval;
  } else {
    out.state = SideInterval::State::Unavailable;
  }
  return out;
}

}  // namespace

PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, MonoInstant origin) {
  return measure_source_facts(microphone, system, microphone_enabled, system_enabled,
                              side_interval(microphone, origin), side_interval(system, origin));
}

PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, SideInterval microphone_interval, SideInterval system_interval) {
  PairFacts out;
  out.microphone = microphone_interval;
  out.loopback = system_interval;

  const auto mixed_status = static_cast<std::uint32_t>(ChunkStatus::MixedEpochs);
  out.labels.push_back("callback-clock-uncalibrated");
  if ((microphone && microphone->status == mixed_status) || (system && system->status == mixed_status)) {
    out.labels.push_back("resampler-mixed-capture-epochs");
  }
  if (microphone_enabled && !microphone) out.labels.push_back("microphone-missing");
  if (system_enabled && !system) out.labels.push_back("loopback-missing");
  if (out.microphone.state == SideInterval::State::Unavailable ||
      out.loopback.state == SideInterval::State::Unavailable) {
    out.labels.push_back("capture-origin-or-interval-unavailable");
  }
  if (out.microphone.state == SideInterval::State::Available && out.loopback.state == SideInterval::State::Available) {
    const auto& m = out.microphone.interval;
    const auto& l = out.loopback.interval;
    if (m.epoch != l.epoch) out.labels.push_back("mixed-capture-epochs");
    if (m.start_us != l.start_us || m.end_us != l.end_us) out.labels.push_back("source-intervals-differ");
  }

  const CaptureChunk* rate_side = microphone ? microphone : system;
  const std::uint32_t rate = rate_side ? rate_side->sample_rate : 0;
  const std::size_t length = std::max(microphone ? microphone->samples.size() : 0,
                                      system ? system->samples.size() : 0);
  out.facts.window_frames = rate / 50;
  out.facts.aec_active = false;
  if (rate < 50 || length == 0) {
    out.facts.measurement_limit = true;
    return out;
  }
  const std::size_t window = out.facts.window_frames;
  const std::size_t count = (length + window - 1) / window;
  if (count > kMaxFactWindows) {
    out.facts.measurement_limit = true;
    return out;
  }
  out.facts.windows.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = k * window;
    const std::size_t end = std::min(start + window, length);
    SourceWindow w;
    w.first_frame = static_cast<std::uint32_t>(start);
    w.frames = static_cast<std::uint32_t>(end - start);
    w.microphone = window_facts(microphone, microphone_enabled, start, end);
    w.loopback = window_facts(system, system_enabled, start, end);
    out.facts.windows.push_back(w);
  }
  return out;
}

void measure_after_processing(SourceFacts& facts, std::span<const float> filtered_microphone) {
  for (auto& w : facts.windows) {
    std::size_t span = 0;
    if (w.microphone.kind == InputFacts::Kind::Measured) {
      span = w.microphone.samples;
    } else if (w.microphone.kind == InputFacts::Kind::Unavailable) {
      span = w.frames;
    } else {
      continue;
    }
    if (w.first_frame + span > filtered_microphone.size()) continue;
    w.microphone_after_processing = measure(filtered_microphone.subspan(w.first_frame, span));
  }
}

}  // namespace quorvil::capture
