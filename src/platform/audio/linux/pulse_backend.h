// The Linux audio backend: the PulseAudio client library (which PipeWire also serves).
// The microphone is the server's default source; the system audio is the monitor of the
// default sink, which carries everything the computer plays, this program's own sounds
// included (PulseAudio offers no way to leave one client out of a monitor).
#pragma once

#include <memory>

#include "platform/audio/audio_backend.h"
#include "platform/audio/linux/monitor_backend_name.h"

namespace quorvil::platform::audio::linux_pulse {

class PulseConnection;

class PulseAudioBackend : public AudioBackend {
 public:
  PulseAudioBackend();
  ~PulseAudioBackend() override;

  std::string_view system_audio_backend() const override { return kMonitorBackend; }
  core::Result<DeviceInfo> default_device(Endpoint endpoint) override;
  core::Result<StreamFormat> device_format(Endpoint endpoint, const DeviceInfo& device) override;
  core::Result<std::unique_ptr<InputStream>> build_stream(Endpoint endpoint, const DeviceInfo& device,
                                                          const StreamFormat& format,
                                                          StreamCallbacks callbacks) override;
  core::Result<std::vector<PlayingStream>> playing_streams() override;
  // The modules of a mix of this program's own (PulseMix); refused where the server loads no
  // module, where it would touch the defaults, or where the default source is the default
  // sink's monitor.
  core::Result<std::unique_ptr<OneClockMix>> open_one_clock_mix() override;
  // Linux asks no one: access is granted when the server answers and the default source
  // opens, denied when the server refuses it, and unavailable otherwise.
  MicrophoneAccess microphone_access() override;
  void request_microphone_access(std::function<void(bool granted)> answer) override;

 private:
  std::shared_ptr<PulseConnection> m_connection;
};

std::shared_ptr<AudioBackend> make_pulse_audio_backend();

}  // namespace quorvil::platform::audio::linux_pulse
