#include "capture/source_facts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "capture/resampler.h"

namespace quorvil::capture {
namespace {

// The largest magnitude among samples, as the bits of a float without its sign, and how many
// samples are not zero. For finite samples the order of these bits is the order of the
// magnitudes; one that is not finite or beyond full scale has bits above those of 1.0. No
// sum is taken here, so the loop runs over many samples at a time.
struct Magnitudes {
  std::int32_t largest = 0;
  std::uint32_t non_zero = 0;
};
constexpr std::int32_t kFullScaleBits = 0x3f800000;  // 1.0f

Magnitudes magnitudes(std::span<const float> samples) {
  Magnitudes out;
  for (float x : samples) {
    const auto bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(x) & 0x7fffffffu);
    out.largest = std::max(out.largest, bits);
    out.non_zero += bits != 0 ? 1u : 0u;
  }
  return out;
}

// One source's span of one window: its magnitudes at once, its sum of squares beside the
// window's other spans.
struct Measure {
  std::span<const float> samples;
  Magnitudes magnitudes;
  double sum_squares = 0.0;

  explicit Measure(std::span<const float> in) : samples(in), magnitudes(capture::magnitudes(in)) {}
  bool measurable() const {
    return samples.size() <= std::numeric_limits<std::uint32_t>::max() && magnitudes.largest <= kFullScaleBits;
  }
  InputFacts facts() const {
    InputFacts out{InputFacts::Kind::Unavailable};
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) return out;
    out.samples = static_cast<std::uint32_t>(samples.size());
    if (!measurable()) return out;  // not measured, but the window holds its samples
    out.kind = InputFacts::Kind::Measured;
    out.sum_squares = sum_squares;
    out.peak = static_cast<double>(std::bit_cast<float>(magnitudes.largest));
    out.non_zero = magnitudes.non_zero;
    return out;
  }
};

// Each span's sum of squares, a double added sample after sample in order, so that it is the
// same to the last bit wherever it is taken. Each sum waits on its own previous addition only,
// so the spans of a window (up to three) are added side by side.
void add_squares_side_by_side(std::array<Measure*, 3>& measures, std::size_t count) {
  std::sort(measures.begin(), measures.begin() + count,
            [](const Measure* a, const Measure* b) { return a->samples.size() < b->samples.size(); });
  std::size_t done = 0;
  for (std::size_t first = 0; first < count; ++first) {
    Measure* const* m = measures.data() + first;
    const std::size_t upto = m[0]->samples.size();
    const std::size_t live = count - first;
    const float* x = m[0]->samples.data();
    const float* y = live > 1 ? m[1]->samples.data() : nullptr;
    const float* z = live > 2 ? m[2]->samples.data() : nullptr;
    double a = m[0]->sum_squares, b = live > 1 ? m[1]->sum_squares : 0.0, c = live > 2 ? m[2]->sum_squares : 0.0;
    auto square = [](float v) { return static_cast<double>(v) * static_cast<double>(v); };
    if (live == 3) {
      for (std::size_t i = done; i < upto; ++i) {
        a += square(x[i]);
        b += square(y[i]);
        c += square(z[i]);
      }
    } else if (live == 2) {
      for (std::size_t i = done; i < upto; ++i) {
        a += square(x[i]);
        b += square(y[i]);
      }
    } else {
      for (std::size_t i = done; i < upto; ++i) a += square(x[i]);
    }
    m[0]->sum_squares = a;
    if (live > 1) m[1]->sum_squares = b;
    if (live > 2) m[2]->sum_squares = c;
    done = upto;
  }
}

// A side's samples in [start, end), or none with the kind it has there instead.
std::optional<std::span<const float>> window_span(const CaptureChunk* side, bool enabled, std::size_t start,
                                                  std::size_t end, InputFacts& absent) {
  if (!enabled) {
    absent = InputFacts{InputFacts::Kind::Disabled};
    return std::nullopt;
  }
  if (!side || start >= side->samples.size()) {
    absent = InputFacts{InputFacts::Kind::Missing};
    return std::nullopt;
  }
  const auto stop = std::min(end, side->samples.size());
  return std::span<const float>(side->samples).subspan(start, stop - start);
}

// The window's two sides and, over the microphone's span (its whole window when the
// microphone is unmeasured), the filtered microphone.
void measure_window(SourceWindow& w, const CaptureChunk* microphone, const CaptureChunk* system,
                    bool microphone_enabled, bool system_enabled, std::span<const float> filtered_microphone) {
  const std::size_t start = w.first_frame, end = start + w.frames;
  std::optional<Measure> mic, loop, after;
  if (auto span = window_span(microphone, microphone_enabled, start, end, w.microphone)) mic.emplace(*span);
  if (auto span = window_span(system, system_enabled, start, end, w.loopback)) loop.emplace(*span);
  if (mic) {
    const std::size_t span = mic->measurable() ? mic->samples.size() : w.frames;
    if (start + span <= filtered_microphone.size()) after.emplace(filtered_microphone.subspan(start, span));
  }
  std::array<Measure*, 3> summed{};
  std::size_t count = 0;
  for (auto* measure : {&mic, &loop, &after}) {
    if (*measure && (*measure)->measurable()) summed[count++] = &**measure;
  }
  add_squares_side_by_side(summed, count);
  if (mic) w.microphone = mic->facts();
  if (loop) w.loopback = loop->facts();
  if (after) w.microphone_after_processing = after->facts();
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
                               bool system_enabled, MonoInstant origin, std::span<const float> filtered_microphone) {
  return measure_source_facts(microphone, system, microphone_enabled, system_enabled,
                              side_interval(microphone, origin), side_interval(system, origin), filtered_microphone);
}

PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, SideInterval microphone_interval, SideInterval system_interval,
                               std::span<const float> filtered_microphone) {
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
    measure_window(w, microphone, system, microphone_enabled, system_enabled, filtered_microphone);
    out.facts.windows.push_back(w);
  }
  return out;
}

}  // namespace quorvil::capture
