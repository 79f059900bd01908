/*
 * Plays scripted audio through the backend interface. A test steers an endpoint, whose settings,
 * queued faults and counters live in one State under one mutex; build_stream hands that State to a
 * stream, and play starts a thread that renders blocks from the signal and calls the callbacks.
 * Control calls that must wake a waiting thread notify the State's condition variable. The backend
 * itself routes calls to its two endpoints and keeps playing streams, microphone access and the
 * mix refusal under a mutex of its own.
 */
#include "platform/audio/fake/fake_audio_backend.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "platform/audio/fake/wav_file.h"

namespace quorvil::platform::audio::fake {

FakeSignal FakeSignal::sine(double hz, float amplitude) {
  FakeSignal s;
  s.m_kind = Kind::Sine;
  s.m_hz = hz;
  s.m_amplitude = amplitude;
  return s;
}

// A sine of amplitude zero never ends, unlike a finite run of zero samples.
FakeSignal FakeSignal::silence() { return sine(0.0, 0.0f); }

FakeSignal FakeSignal::samples(std::vector<float> interleaved, std::uint16_t channels, bool loop) {
  FakeSignal s;
  s.m_kind = Kind::Samples;
  // Copies of the signal share these samples, so copying a device into each stream stays cheap.
  s.m_samples = std::make_shared<const std::vector<float>>(std::move(interleaved));
  // At least 1, because value() divides by the channel count.
  s.m_channels = std::max<std::uint16_t>(1, channels);
  s.m_loop = loop;
  return s;
}

core::Result<FakeSignal> FakeSignal::wav(const std::filesystem::path& path, bool loop) {
  auto audio = read_wav_file(path);
  if (!audio) return std::unexpected(audio.error());
  return samples(std::move(audio->samples), audio->channels, loop);
}

std::optional<float> FakeSignal::value(std::uint64_t frame, std::uint16_t channel, std::uint32_t rate) const {
  if (m_kind == Kind::Sine) {
    if (m_amplitude == 0.0f || rate == 0) return 0.0f;
    // At 1000 Hz and a rate of 48000, frame 12 is t = 0.00025 s, a quarter of a cycle, so the
    // value is the full amplitude.
    double t = static_cast<double>(frame) / static_cast<double>(rate);
    return static_cast<float>(m_amplitude * std::sin(2.0 * std::numbers::pi * m_hz * t));
  }
  // Whole frames only: 7 samples in 2 channels give 3 frames, and the last sample is not played.
  std::uint64_t frames = m_samples->size() / m_channels;
  if (frames == 0) return std::nullopt;
  if (frame >= frames) {
    if (!m_loop) return std::nullopt;
    frame %= frames;
  }
  // The channel wraps as well, so a mono signal fills both channels of a stereo stream. In a
  // stereo signal, frame 2 of channel 1 is sample 2 * 2 + 1 = 5.
  return (*m_samples)[frame * m_channels + channel % m_channels];
}

// Held jointly by the endpoint and its streams, so a stream may outlive its endpoint. Hung starts
// and stream threads wait on the same condition variable, hence notify_all and a predicate in each
// wait.
struct FakeEndpoint::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<FakeDevice> device;
  std::optional<std::string> query_error;
  // One queue for both steps of a start; build_stream and play each take the front entry only when
  // it is of their kind.
  std::deque<std::pair<StartFault, std::string>> start_faults;
  std::uint64_t release_epoch = 0;
  bool closing = false;
  bool stalled = false;
  std::optional<std::uint32_t> rate_override;
  // Counts fail() calls. A stream compares it with the last number it saw, so several streams can
  // each report the same fault once.
  std::uint64_t fault_serial = 0;
  StreamFault fault;
  std::uint64_t blocks = 0;
  std::uint64_t frames = 0;
  int built = 0;
  int running = 0;
  bool finished = false;
};

namespace {

void append_sample(std::vector<std::byte>& out, float value, SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: {
      std::byte raw[4];
      std::memcpy(raw, &value, 4);
      out.insert(out.end(), raw, raw + 4);
      break;
    }
    case SampleFormat::I16: {
      // Scales by 32767 and clamps before narrowing: 0.5 becomes 16384, stored low byte first as
      // 00 40, and 1.5 is held at 32767.
      auto v = static_cast<std::int16_t>(std::clamp(std::lround(value * 32767.0f), -32768L, 32767L));
      auto u = static_cast<std::uint16_t>(v);
      out.push_back(static_cast<std::byte>(u & 0xff));
      out.push_back(static_cast<std::byte>(u >> 8));
      break;
    }
    case SampleFormat::U16: {
      // Moves -1..1 to 0..65535, so silence is 32768 and not 0.
      auto u = static_cast<std::uint16_t>(std::clamp(std::lround((value + 1.0f) / 2.0f * 65535.0f), 0L, 65535L));
      out.push_back(static_cast<std::byte>(u & 0xff));
      out.push_back(static_cast<std::byte>(u >> 8));
      break;
    }
  }
}

class FakeStream : public InputStream {
 public:
  FakeStream(std::shared_ptr<FakeEndpoint::State> state, FakeDevice device, StreamFormat format,
             StreamCallbacks callbacks)
      : m_state(std::move(state)), m_device(std::move(device)), m_format(format), m_callbacks(std::move(callbacks)) {}

  ~FakeStream() override {
    {
      // Set under the mutex so that the thread cannot miss it between testing its predicate and
      // going to sleep.
      std::lock_guard lock(m_state->mutex);
      m_stop = true;
    }
    m_state->changed.notify_all();
    // The join is what guarantees that no callback runs afterwards. It also means that a stream
    // must not be destroyed from its own callback, where the thread would join itself. After a
    // failed play there is no thread to join.
    if (m_thread.joinable()) m_thread.join();
  }

  core::Status play() override {
    std::unique_lock lock(m_state->mutex);
    // A BuildFails at the front is left in place for the next build_stream, and this start goes
    // ahead.
    if (!m_state->start_faults.empty() && m_state->start_faults.front().first != StartFault::BuildFails) {
      auto [fault, message] = m_state->start_faults.front();
      m_state->start_faults.pop_front();
      if (fault == StartFault::PlayFails) return core::fail(message);
      // Only a release made after this point ends the wait, as the number must differ from the one
      // noted here; an earlier release does not count. The endpoint's destruction ends it too.
      auto epoch = m_state->release_epoch;
      m_state->changed.wait(lock, [&] { return m_state->release_epoch != epoch || m_state->closing; });
      return core::fail(message);
    }
    // Faults raised before the start are taken as seen, so the new stream does not report them.
    m_seen_fault = m_state->fault_serial;
    ++m_state->running;
    m_state->finished = false;
    lock.unlock();
    m_thread = std::thread([this] { run(); });
    return core::ok();
  }

 private:
  void run() {
    std::uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    std::vector<std::byte> bytes;
    while (true) {
      std::unique_lock lock(m_state->mutex);
      // A stalled or finished stream sleeps here but still wakes for a stop or a fault. A finished
      // one delivers no more data, yet stays running until it is destroyed.
      m_state->changed.wait(lock, [&] {
        return m_stop || m_state->fault_serial != m_seen_fault || (!m_state->stalled && !m_finished);
      });
      if (m_stop) break;
      if (m_state->fault_serial != m_seen_fault) {
        m_seen_fault = m_state->fault_serial;
        auto fault = m_state->fault;
        // The callback runs without the mutex, so it can call the endpoint's methods without
        // deadlock. The fault was copied first because another fail() may overwrite it; of two
        // faults raised before the thread wakes, only the later is reported.
        lock.unlock();
        if (m_callbacks.on_error) m_callbacks.on_error(fault);
        continue;
      }
      // Written into the stream's own format, so on_data is told the new rate and the pacing below
      // follows it.
      if (m_state->rate_override) m_format.sample_rate = *m_state->rate_override;
      lock.unlock();

      bytes.clear();
      std::uint32_t produced = 0;
      for (; produced < m_device.block_frames; ++produced) {
        bool ended = false;
        for (std::uint16_t c = 0; c < m_format.channels; ++c) {
          auto v = m_device.signal.value(frame + produced, c, m_format.sample_rate);
          if (!v) {
            ended = true;
            break;
          }
          append_sample(bytes, *v, m_format.format);
        }
        if (ended) {
          // A signal of 500 frames in blocks of 480 gives one full block and one of 20. With 960
          // frames the third pass produces nothing, calls no on_data and only marks the end.
          bytes.resize(produced * m_format.channels * bytes_per_sample(m_format.format));
          m_finished = true;
          break;
        }
      }
      if (produced > 0 && m_callbacks.on_data) m_callbacks.on_data(bytes, m_format);
      frame += produced;

      lock.lock();
      // Counted after on_data has returned, so a test that reads N blocks knows that N callbacks
      // are done.
      m_state->blocks += produced > 0 ? 1 : 0;
      m_state->frames += produced;
      if (m_finished) m_state->finished = true;
      if (m_device.speed > 0 && m_format.sample_rate > 0) {
        // Deadlines add up from the start instead of from now, so callback time does not
        // accumulate as drift: 480 frames at 48000 are 10 ms, or 1 ms at speed 10. After a stall
        // they lie in the past, and blocks follow without a pause until they have caught up. Speed
        // 0 skips the wait.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
            static_cast<double>(produced) / m_format.sample_rate / m_device.speed));
        m_state->changed.wait_until(lock, next, [&] { return m_stop || m_state->fault_serial != m_seen_fault; });
      }
    }
    std::lock_guard lock(m_state->mutex);
    --m_state->running;
  }

  std::shared_ptr<FakeEndpoint::State> m_state;
  FakeDevice m_device;
  StreamFormat m_format;
  StreamCallbacks m_callbacks;
  std::thread m_thread;
  bool m_stop = false;      // under the state's mutex
  bool m_finished = false;  // the stream's own thread only
  std::uint64_t m_seen_fault = 0;
};

}  // namespace

FakeEndpoint::FakeEndpoint() : m_state(std::make_shared<State>()) { m_state->device = FakeDevice{}; }

// Frees starts that hang in play(). Running streams go on, as they hold the State themselves.
FakeEndpoint::~FakeEndpoint() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closing = true;
  }
  m_state->changed.notify_all();
}

// Streams already built keep their own copy of the former device; only later queries and builds
// see this one.
void FakeEndpoint::set_device(FakeDevice device) {
  std::lock_guard lock(m_state->mutex);
  m_state->device = std::move(device);
  m_state->rate_override.reset();
}

void FakeEndpoint::remove_device() {
  std::lock_guard lock(m_state->mutex);
  m_state->device.reset();
}

// Affects default_device() alone; device_format() and build_stream() still answer.
void FakeEndpoint::fail_queries(std::optional<std::string> error) {
  std::lock_guard lock(m_state->mutex);
  m_state->query_error = std::move(error);
}

// With BuildFails and then PlayFails queued, the first build fails, the second succeeds and its
// play fails.
void FakeEndpoint::fail_next_start(StartFault fault, std::string message) {
  std::lock_guard lock(m_state->mutex);
  m_state->start_faults.emplace_back(fault, std::move(message));
}

void FakeEndpoint::release_hung_starts() {
  {
    std::lock_guard lock(m_state->mutex);
    ++m_state->release_epoch;
  }
  m_state->changed.notify_all();
}

void FakeEndpoint::fail(StreamFault fault) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->fault = std::move(fault);
    ++m_state->fault_serial;
  }
  m_state->changed.notify_all();
}

void FakeEndpoint::stall(bool stalled) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stalled = stalled;
  }
  m_state->changed.notify_all();
}

// Needs no notification, since a stream reads the rate before each block.
void FakeEndpoint::change_rate(std::uint32_t rate) {
  std::lock_guard lock(m_state->mutex);
  m_state->rate_override = rate;
}

std::uint64_t FakeEndpoint::blocks_delivered() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->blocks;
}

std::uint64_t FakeEndpoint::frames_delivered() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->frames;
}

int FakeEndpoint::streams_built() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->built;
}

int FakeEndpoint::streams_running() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->running;
}

bool FakeEndpoint::signal_finished() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->finished;
}

core::Result<DeviceInfo> FakeEndpoint::default_device() {
  std::lock_guard lock(m_state->mutex);
  if (m_state->query_error) return core::fail(*m_state->query_error);
  if (!m_state->device) return DeviceInfo{0, ""};
  return DeviceInfo{m_state->device->id, m_state->device->name};
}

core::Result<StreamFormat> FakeEndpoint::device_format(const DeviceInfo& device) {
  std::lock_guard lock(m_state->mutex);
  // Information obtained before the default changed to another id is refused, as if that device
  // were gone.
  if (!m_state->device || m_state->device->id != device.id) {
    return core::fail(fmt::format("device {} is not available", device.id));
  }
  return m_state->device->format;
}

core::Result<std::unique_ptr<InputStream>> FakeEndpoint::build_stream(const DeviceInfo& device,
                                                                      const StreamFormat& format,
                                                                      StreamCallbacks callbacks) {
  std::lock_guard lock(m_state->mutex);
  if (!m_state->start_faults.empty() && m_state->start_faults.front().first == StartFault::BuildFails) {
    auto message = m_state->start_faults.front().second;
    m_state->start_faults.pop_front();
    return core::fail(message);
  }
  if (!m_state->device || m_state->device->id != device.id) {
    return core::fail(fmt::format("device {} is not available", device.id));
  }
  // Counts successful builds only, whether or not they are played later.
  ++m_state->built;
  return std::unique_ptr<InputStream>(
      std::make_unique<FakeStream>(m_state, *m_state->device, format, std::move(callbacks)));
}

// The ids differ from each other and from 0, which would mean no device.
FakeAudioBackend::FakeAudioBackend() {
  FakeDevice mic;
  mic.id = 1;
  mic.name = "Fake Microphone";
  m_microphone.set_device(mic);
  FakeDevice out;
  out.id = 2;
  out.name = "Fake Output Monitor";
  m_system.set_device(out);
}

FakeAudioBackend::~FakeAudioBackend() = default;

void FakeAudioBackend::set_playing_streams(core::Result<std::vector<PlayingStream>> streams) {
  std::lock_guard lock(m_mutex);
  m_playing = std::move(streams);
}

core::Result<std::vector<PlayingStream>> FakeAudioBackend::playing_streams() {
  std::lock_guard lock(m_mutex);
  return m_playing;
}

void FakeAudioBackend::set_microphone_access(MicrophoneAccess access) {
  std::lock_guard lock(m_mutex);
  m_access = access;
}

void FakeAudioBackend::answer_access_requests(std::optional<bool> granted) {
  std::lock_guard lock(m_mutex);
  m_answer = granted;
}

int FakeAudioBackend::access_requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

core::Result<DeviceInfo> FakeAudioBackend::default_device(Endpoint endpoint) {
  return this->endpoint(endpoint).default_device();
}

core::Result<StreamFormat> FakeAudioBackend::device_format(Endpoint endpoint, const DeviceInfo& device) {
  return this->endpoint(endpoint).device_format(device);
}

core::Result<std::unique_ptr<InputStream>> FakeAudioBackend::build_stream(Endpoint endpoint, const DeviceInfo& device,
                                                                          const StreamFormat& format,
                                                                          StreamCallbacks callbacks) {
  return this->endpoint(endpoint).build_stream(device, format, std::move(callbacks));
}

MicrophoneAccess FakeAudioBackend::microphone_access() {
  std::lock_guard lock(m_mutex);
  return m_access;
}

// With a decision set, the access state changes before the answer runs, so the answer already
// reads the new state. It is called outside the mutex and may therefore call the backend again.
// Without one the question is stored, and a later answer_access_requests() does not answer it.
void FakeAudioBackend::request_microphone_access(std::function<void(bool granted)> answer) {
  std::optional<bool> decision;
  {
    std::lock_guard lock(m_mutex);
    ++m_requests;
    decision = m_answer;
    if (decision) {
      m_access = *decision ? MicrophoneAccess::Authorized : MicrophoneAccess::Denied;
    } else {
      m_pending.push_back(std::move(answer));
    }
  }
  if (decision) answer(*decision);
}

void FakeAudioBackend::drop_pending_requests() {
  // Declared outside the locked block so that the callbacks are destroyed after the mutex is
  // released; what they captured may call the backend as it goes.
  std::vector<std::function<void(bool)>> dropped;
  {
    std::lock_guard lock(m_mutex);
    dropped.swap(m_pending);
  }
}

void FakeAudioBackend::refuse_one_clock_mix(std::string reason) {
  std::lock_guard lock(m_mutex);
  m_mix_refusal = std::move(reason);
}

core::Result<std::unique_ptr<OneClockMix>> FakeAudioBackend::open_one_clock_mix() {
  std::lock_guard lock(m_mutex);
  // The refusal is copied and stays set, so repeated attempts fail with the same reason.
  if (m_mix_refusal) return core::fail(*m_mix_refusal);
  return nullptr;
}

}  // namespace quorvil::platform::audio::fake
