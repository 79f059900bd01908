// An audio backend for tests: each endpoint plays a generated signal or a WAV file at a
// chosen rate, format and pace, and can be told to fail, stall, change rate, lose its
// device or refuse to start, so that every path of the capture code can be reached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace quorvil::platform::audio::fake {

// What a fake device plays, as float samples per frame and channel.
class FakeSignal {
 public:
  static FakeSignal sine(double hz, float amplitude);
  static FakeSignal silence();
  // Interleaved samples with `channels` channels; after the end the stream stops delivering
  // unless `loop`.
  static FakeSignal samples(std::vector<float> interleaved, std::uint16_t channels = 1, bool loop = false);
  // The file's samples as they are (its own rate is not applied: choose the device rate).
  static core::Result<FakeSignal> wav(const std::filesystem::path& path, bool loop = false);

  // nullopt past the end of a finite signal.
  std::optional<float> value(std::uint64_t frame, std::uint16_t channel, std::uint32_t rate) const;

 private:
  enum class Kind { Sine, Samples } m_kind = Kind::Sine;
  double m_hz = 0;
  float m_amplitude = 0;
  std::shared_ptr<const std::vector<float>> m_samples;
  std::uint16_t m_channels = 1;
  bool m_loop = false;
};

struct FakeDevice {
  std::uint32_t id = 1;
  std::string name = "Fake Device";
  StreamFormat format{48000, 1, SampleFormat::F32};
  FakeSignal signal = FakeSignal::sine(440.0, 0.25);
  std::uint32_t block_frames = 480;  // frames per data callback
  double speed = 1.0;                // 1: real time; 10: ten times faster; 0: as fast as possible
};

// How the next stream start goes.
enum class StartFault { BuildFails, PlayFails, PlayHangs };

class FakeEndpoint {
 public:
  FakeEndpoint();
  ~FakeEndpoint();

  // The endpoint's default device (a new id is a change of default).
  void set_device(FakeDevice device);
  // There is no default device any more (id 0).
  void remove_device();
  // Queries of the default device fail with this text (nullopt: they answer again).
  void fail_queries(std::optional<std::string> error);
  // The next stream starts fail this way, in order; `message` is the library's error text.
  void fail_next_start(StartFault fault, std::string message = "fake failure");
  // Ends every start that hangs in play() (they then fail).
  void release_hung_starts();

  // Running streams report this fault from their callback thread.
  void fail(StreamFault fault);
  // Running streams stop delivering data until resumed.
  void stall(bool stalled);
  // Running streams deliver at this rate from their next block on.
  void change_rate(std::uint32_t rate);

  std::uint64_t blocks_delivered() const;
  std::uint64_t frames_delivered() const;
  int streams_built() const;
  int streams_running() const;
  // The stream reached the end of a finite signal.
  bool signal_finished() const;

  // Backend side.
  core::Result<DeviceInfo> default_device();
  core::Result<StreamFormat> device_format(const DeviceInfo& device);
  core::Result<std::unique_ptr<InputStream>> build_stream(const DeviceInfo& device, const StreamFormat& format,
                                                          StreamCallbacks callbacks);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

class FakeAudioBackend : public AudioBackend {
 public:
  FakeAudioBackend();
  ~FakeAudioBackend() override;

  FakeEndpoint& microphone() { return m_microphone; }
  FakeEndpoint& system_output() { return m_system; }
  FakeEndpoint& endpoint(Endpoint endpoint) {
    return endpoint == Endpoint::DefaultInput ? m_microphone : m_system;
  }

  // What playing_streams() answers from now on.
  void set_playing_streams(core::Result<std::vector<PlayingStream>> streams);
  void set_microphone_access(MicrophoneAccess access);
  // How a question for access is answered; nullopt: never (the question stays pending).
  void answer_access_requests(std::optional<bool> granted);
  int access_requests() const;
  // Drops the pending questions without answering them.
  void drop_pending_requests();
  // From now on the one-clock mix cannot be had, for `reason`; without, the backend has none
  // and always records the two inputs apart.
  void refuse_one_clock_mix(std::string reason);

  std::string_view system_audio_backend() const override { return "fake"; }
  core::Result<DeviceInfo> default_device(Endpoint endpoint) override;
  core::Result<StreamFormat> device_format(Endpoint endpoint, const DeviceInfo& device) override;
  core::Result<std::unique_ptr<InputStream>> build_stream(Endpoint endpoint, const DeviceInfo& device,
                                                          const StreamFormat& format,
                                                          StreamCallbacks callbacks) override;
  core::Result<std::vector<PlayingStream>> playing_streams() override;
  core::Result<std::unique_ptr<OneClockMix>> open_one_clock_mix() override;
  MicrophoneAccess microphone_access() override;
  void request_microphone_access(std::function<void(bool granted)> answer) override;

 private:
  FakeEndpoint m_microphone;
  FakeEndpoint m_system;
  mutable std::mutex m_mutex;
  MicrophoneAccess m_access = MicrophoneAccess::Authorized;
  core::Result<std::vector<PlayingStream>> m_playing = std::vector<PlayingStream>{};
  std::optional<bool> m_answer = true;
  int m_requests = 0;
  std::vector<std::function<void(bool)>> m_pending;
  std::optional<std::string> m_mix_refusal;
};

}  // namespace quorvil::platform::audio::fake
