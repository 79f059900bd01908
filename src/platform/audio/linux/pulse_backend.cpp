#include "platform/audio/linux/pulse_backend.h"

#include <fmt/format.h>

#include "platform/audio/linux/pulse_connection.h"
#include "platform/audio/linux/pulse_mix.h"
#include "platform/audio/linux/pulse_one_clock.h"
#include "platform/audio/linux/pulse_stream.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

// Device ids are the server's source indexes plus one, so that 0 keeps meaning "none".
std::uint32_t device_id(std::uint32_t index) { return index + 1; }
std::uint32_t source_index(const DeviceInfo& device) { return device.id - 1; }

}  // namespace

PulseAudioBackend::PulseAudioBackend() : m_connection(std::make_shared<PulseConnection>()) {}

PulseAudioBackend::~PulseAudioBackend() = default;

core::Result<DeviceInfo> PulseAudioBackend::default_device(Endpoint endpoint) {
  PulseConnection::Lock lock(*m_connection);
  auto defaults = QV_TRY(m_connection->defaults());
  // A mix's sink (its monitor too) plays only what its loopbacks bring, nothing of a device:
  // the server makes it the default once the user's devices are gone.
  if (endpoint == Endpoint::DefaultInput) {
    if (defaults.source.empty() || is_mix_sink(defaults.source)) return DeviceInfo{};
    auto source = QV_TRY(m_connection->source_by_name(defaults.source));
    if (!source) return DeviceInfo{};
    return DeviceInfo{device_id(source->index), source->description};
  }
  if (defaults.sink.empty() || is_mix_sink(defaults.sink)) return DeviceInfo{};
  auto sink = QV_TRY(m_connection->sink_by_name(defaults.sink));
  if (!sink || sink->monitor_index == PA_INVALID_INDEX) return DeviceInfo{};
  return DeviceInfo{device_id(sink->monitor_index), sink->description};
}

core::Result<StreamFormat> PulseAudioBackend::device_format(Endpoint, const DeviceInfo& device) {
  if (device.id == 0) return core::fail("no device");
  PulseConnection::Lock lock(*m_connection);
  auto source = QV_TRY(m_connection->source_by_index(source_index(device)));
  if (!source) return core::fail(fmt::format("PulseAudio: the source of '{}' is gone", device.name));
  // The server converts to float for us; the device's own rate and channels are kept so
  // that nothing is resampled twice.
  return StreamFormat{source->spec.rate, source->spec.channels, SampleFormat::F32};
}

core::Result<std::unique_ptr<InputStream>> PulseAudioBackend::build_stream(Endpoint endpoint,
                                                                           const DeviceInfo& device,
                                                                           const StreamFormat& format,
                                                                           StreamCallbacks callbacks) {
  if (device.id == 0) return core::fail("no device");
  PulseStream::Setup setup;
  setup.endpoint = endpoint;
  setup.format = format;
  setup.callbacks = std::move(callbacks);
  {
    PulseConnection::Lock lock(*m_connection);
    auto source = QV_TRY(m_connection->source_by_index(source_index(device)));
    if (!source) return core::fail(fmt::format("PulseAudio: the source of '{}' is gone", device.name));
    auto defaults = QV_TRY(m_connection->defaults());
    setup.source = source->name;
    setup.followed = endpoint == Endpoint::DefaultInput ? defaults.source : defaults.sink;
  }
  auto stream = QV_TRY(PulseStream::open(m_connection, std::move(setup)));
  return std::unique_ptr<InputStream>(std::move(stream));
}

core::Result<std::vector<PlayingStream>> PulseAudioBackend::playing_streams() {
  PulseConnection::Lock lock(*m_connection);
  auto inputs = QV_TRY(m_connection->sink_inputs());
  std::vector<PlayingStream> out;
  for (const auto& input : inputs) {
    if (input.corked || input.sink == PA_INVALID_INDEX) continue;
    auto sink = QV_TRY(m_connection->sink_by_index(input.sink));
    // A sink that went away meanwhile plays nothing; a mix's loopbacks play what the capture
    // records anyway.
    if (!sink || sink->monitor_index == PA_INVALID_INDEX || is_mix_sink(sink->name)) continue;
    out.push_back(PlayingStream{input.app_name, DeviceInfo{device_id(sink->monitor_index), sink->description}});
  }
  return out;
}

core::Result<std::unique_ptr<OneClockMix>> PulseAudioBackend::open_one_clock_mix() {
  return open_pulse_one_clock_mix(m_connection);
}

MicrophoneAccess PulseAudioBackend::microphone_access() {
  auto device = default_device(Endpoint::DefaultInput);
  if (!device || device->id == 0) return MicrophoneAccess::Unavailable;
  auto format = device_format(Endpoint::DefaultInput, *device);
  if (!format) return MicrophoneAccess::Unavailable;
  // Opening the source (corked: nothing is recorded) is the only way to learn whether the
  // server lets this program record.
  auto probe = build_stream(Endpoint::DefaultInput, *device, *format, {});
  if (probe) return MicrophoneAccess::Authorized;
  PulseConnection::Lock lock(*m_connection);
  auto context = m_connection->context();
  if (context && pa_context_errno(*context) == PA_ERR_ACCESS) return MicrophoneAccess::Denied;
  return MicrophoneAccess::Unavailable;
}

void PulseAudioBackend::request_microphone_access(std::function<void(bool granted)> answer) {
  answer(microphone_access() == MicrophoneAccess::Authorized);
}

std::shared_ptr<AudioBackend> make_pulse_audio_backend() { return std::make_shared<PulseAudioBackend>(); }

}  // namespace quorvil::platform::audio::linux_pulse
