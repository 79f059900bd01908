// The PulseAudio backend without its one-clock mix, as on a server that loads no module: a
// "mix" capture records its two inputs apart, in two streams on two clocks. And the backend
// whose mix, at the look after it first settled, says its inputs are apart once, as it says
// while it catches up with an input a stalled server put behind.
#pragma once

#include "platform/audio/linux/pulse_backend.h"

namespace quorvil::testing {

class TwoClockPulseBackend : public platform::audio::linux_pulse::PulseAudioBackend {
 public:
  core::Result<std::unique_ptr<platform::audio::OneClockMix>> open_one_clock_mix() override {
    return core::fail("PulseAudio refused to load module-null-sink: Access denied");
  }
};

class StalledOnceMixBackend : public platform::audio::linux_pulse::PulseAudioBackend {
 public:
  core::Result<std::unique_ptr<platform::audio::OneClockMix>> open_one_clock_mix() override {
    auto mix = QV_TRY(PulseAudioBackend::open_one_clock_mix());
    if (!mix) return mix;
    return std::make_unique<StalledOnce>(std::move(mix));
  }

 private:
  class StalledOnce : public platform::audio::OneClockMix {
   public:
    explicit StalledOnce(std::unique_ptr<platform::audio::OneClockMix> mix) : m_mix(std::move(mix)) {}
    const std::string& name() const override { return m_mix->name(); }
    core::Result<std::unique_ptr<platform::audio::InputStream>> build_stream(
        std::uint32_t sample_rate, platform::audio::StreamCallbacks callbacks) override {
      return m_mix->build_stream(sample_rate, std::move(callbacks));
    }
    core::Result<bool> settled() override {
      const bool settled = QV_TRY(m_mix->settled());
      if (settled && ++m_settled_looks == 2) return false;
      return settled;
    }
    core::Result<bool> follow_defaults() override { return m_mix->follow_defaults(); }
    core::Result<bool> carrying() override { return m_mix->carrying(); }
    std::chrono::milliseconds latency() const override { return m_mix->latency(); }

   private:
    std::unique_ptr<platform::audio::OneClockMix> m_mix;
    int m_settled_looks = 0;
  };
};

}  // namespace quorvil::testing
