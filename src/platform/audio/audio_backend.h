// The audio input service of the platform: the default input device and the default
// output's monitor, their formats, and input streams with data and error callbacks. The
// capture subsystem builds its sources on it; a Linux backend (PulseAudio) and a fake
// backend for tests implement it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::platform::audio {

// What a source records: the default input (microphone) or the computer's own output.
enum class Endpoint { DefaultInput, OutputMonitor };

enum class SampleFormat { I16, U16, F32 };

// "I16", "U16", "F32".
std::string_view sample_format_name(SampleFormat format);
std::size_t bytes_per_sample(SampleFormat format);

struct DeviceInfo {
  std::uint32_t id = 0;  // 0: there is no such device
  std::string name;      // empty when the name cannot be read
  bool operator==(const DeviceInfo&) const = default;
};

struct StreamFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamFormat&) const = default;
};

// Why a running stream failed.
struct StreamFault {
  enum class Kind {
    Stream,      // the stream or device failed
    Native,      // a native failure with a category and, when known, a status code
    InvalidPcm,  // the service delivered audio the backend cannot accept
  };
  // Mirrors the capture subsystem's failure categories, in the same order.
  enum class Category { Stream, Os, Permission, Content, Configuration, Timeout };

  Kind kind = Kind::Stream;
  Category category = Category::Stream;
  std::optional<std::int32_t> native_code;
  std::string message;
};

// Called on the backend's real-time thread; they must not block.
struct StreamCallbacks {
  // Interleaved samples; `format` is the stream's, or the one the device switched to.
  std::function<void(std::span<const std::byte> data, const StreamFormat& format)> on_data;
  std::function<void(const StreamFault& fault)> on_error;
};

class InputStream {
 public:
  // Stops and disposes the stream; no callback runs once it has returned.
  virtual ~InputStream() = default;
  virtual core::Status play() = 0;
};

// An application's stream playing on an output device; `device` is that output's monitor,
// named as default_device(OutputMonitor) would name it.
struct PlayingStream {
  std::string app_name;
  DeviceInfo device;
  bool operator==(const PlayingStream&) const = default;
};

enum class MicrophoneAccess { Authorized, NotDetermined, Denied, Restricted, Unavailable };

// The default input and the default output's monitor recorded as the two channels of one
// stream (left the input, right the output), so that both inputs' blocks come on one clock.
// Dropping it ends what the backend set up for it.
class OneClockMix {
 public:
  virtual ~OneClockMix() = default;
  // Names the recorded devices in the log, as "input + output".
  virtual const std::string& name() const = 0;
  // Two channels of float at `sample_rate`.
  virtual core::Result<std::unique_ptr<InputStream>> build_stream(std::uint32_t sample_rate,
                                                                  StreamCallbacks callbacks) = 0;
  // Asked about once a second while it records. True while the two inputs reach the stream
  // on one clock; before that, and again while the mix catches up with an input that fell
  // behind (a stalled sound server), each is an unknown few milliseconds later than the other.
  virtual core::Result<bool> settled() = 0;
  // Asked about once a second: when the default input or output changed, the mix takes the
  // new one without ending the stream, and is not settled again until the inputs are on one
  // clock anew. True when it changed. An error, with its reason, while the mix cannot record
  // both inputs from the defaults (a default it cannot take, an input gone): it records
  // nothing of that input then, and takes the defaults anew when asked again.
  virtual core::Result<bool> follow_defaults() = 0;
  // How long the mix holds what its inputs hear before its stream hands it over.
  virtual std::chrono::milliseconds latency() const = 0;
  // Asked until it says true, before the recording is said to have started: true once what
  // both inputs hear reaches the stream, so that what is said from then on is kept. An error,
  // with its reason, when an input is gone.
  virtual core::Result<bool> carrying() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // Names the backend in the log line of the system-audio backend choice.
  virtual std::string_view system_audio_backend() const = 0;
  // The endpoint's current default device; id 0 when there is none. An error when the
  // audio service cannot be asked.
  virtual core::Result<DeviceInfo> default_device(Endpoint endpoint) = 0;
  virtual core::Result<StreamFormat> device_format(Endpoint endpoint, const DeviceInfo& device) = 0;
  virtual core::Result<std::unique_ptr<InputStream>> build_stream(Endpoint endpoint, const DeviceInfo& device,
                                                                  const StreamFormat& format,
                                                                  StreamCallbacks callbacks) = 0;

  // The applications' streams playing now; paused ones are left out.
  virtual core::Result<std::vector<PlayingStream>> playing_streams() = 0;

  // The two inputs on one clock; an error, with its reason, where the backend could not set
  // it up this time (the capture then records the two inputs apart and says so). Null for a
  // backend that always records them apart.
  virtual core::Result<std::unique_ptr<OneClockMix>> open_one_clock_mix() { return nullptr; }

  virtual MicrophoneAccess microphone_access() = 0;
  // Asks the user; `answer` runs at most once (never, when the question is ignored).
  virtual void request_microphone_access(std::function<void(bool granted)> answer) = 0;
};

}  // namespace quorvil::platform::audio
