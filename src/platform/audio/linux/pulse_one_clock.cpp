#include "platform/audio/linux/pulse_one_clock.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "core/log.h"
#include "platform/audio/linux/pulse_stream.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

constexpr std::string_view kPulseOneClockLog = "quorvil::platform::audio::pulse";
constexpr std::chrono::seconds kPreviousMixLimit{5};

// Whether this process holds a mix.
struct MixSlot {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
};

MixSlot& slot() {
  static MixSlot s;
  return s;
}

class PulseOneClockMix : public OneClockMix {
 public:
  PulseOneClockMix(std::shared_ptr<PulseConnection> connection, std::unique_ptr<PulseMix> mix, ServerDefaults defaults)
      : m_connection(std::move(connection)),
        m_mix(std::move(mix)),
        m_defaults(std::move(defaults)),
        m_name(fmt::format("{} + {}", m_defaults.source, m_defaults.sink)) {}

  ~PulseOneClockMix() override {
    m_mix.reset();
    std::lock_guard lock(slot().mutex);
    slot().taken = false;
    slot().freed.notify_all();
  }

  const std::string& name() const override { return m_name; }

  core::Result<std::unique_ptr<InputStream>> build_stream(std::uint32_t sample_rate, StreamCallbacks callbacks) override {
    PulseStream::Setup setup;
    setup.endpoint = Endpoint::OutputMonitor;
    setup.source = m_mix->monitor();
    // The stream stays on the mix through a change of the defaults; follow_defaults moves the
    // loopbacks instead.
    setup.followed.clear();
    // The server turns the mix's rate into the one asked for, both channels alike.
    setup.format = StreamFormat{sample_rate, 2, SampleFormat::F32};
    setup.callbacks = std::move(callbacks);
    auto stream = QV_TRY(PulseStream::open(m_connection, std::move(setup)));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

  std::chrono::milliseconds latency() const override { return m_mix->latency(); }

  core::Result<bool> carrying() override {
    PulseConnection::Lock lock(*m_connection);
    return m_mix->carrying();
  }

  core::Result<bool> settled() override {
    PulseConnection::Lock lock(*m_connection);
    return m_mix->settled();
  }

  core::Result<bool> follow_defaults() override {
    PulseConnection::Lock lock(*m_connection);
    // The defaults are asked again only once the server told of a change of them (or was
    // connected anew): a look at an unchanged server costs no round trip.
    QV_TRY(m_connection->context());
    const auto changes = m_connection->server_changes();
    auto now = m_defaults;
    if (!m_whole || m_defaults_seen != changes) {
      now = QV_TRY(m_connection->defaults());
      m_defaults_seen = changes;
    }
    if (m_whole && now.source == m_defaults.source && now.sink == m_defaults.sink) {
      // A loopback ends itself when its input's device goes, which need not move a default.
      if (QV_TRY(m_mix->loopbacks_playing())) return false;
      m_whole = false;
      return core::fail("PulseAudio: a loopback of the mix is gone");
    }
    if (now.source != m_defaults.source || now.sink != m_defaults.sink) {
      core::log::info(kPulseOneClockLog, "the defaults changed while the mix records",
                      {{"source", now.source}, {"sink", now.sink}});
    }
    // Until a move succeeds the mix lacks an input, and every later call tries again.
    m_whole = false;
    m_defaults = now;
    m_name = fmt::format("{} + {}", m_defaults.source, m_defaults.sink);
    QV_TRY(m_mix->move_inputs(now.source, now.sink));
    m_whole = true;
    return true;
  }

 private:
  std::shared_ptr<PulseConnection> m_connection;
  std::unique_ptr<PulseMix> m_mix;
  ServerDefaults m_defaults;
  std::string m_name;
  // Both loopbacks loaded on m_defaults.
  bool m_whole = true;
  // The server's changes when m_defaults was last read from it.
  std::optional<PulseConnection::Changes> m_defaults_seen;
};

}  // namespace

core::Result<std::unique_ptr<OneClockMix>> open_pulse_one_clock_mix(std::shared_ptr<PulseConnection> connection) {
  {
    std::unique_lock lock(slot().mutex);
    if (!slot().freed.wait_for(lock, kPreviousMixLimit, [] { return !slot().taken; })) {
      return core::fail("the mix of an earlier recording is still loaded");
    }
    slot().taken = true;
  }
  auto release = [] {
    std::lock_guard lock(slot().mutex);
    slot().taken = false;
    slot().freed.notify_all();
  };
  ServerDefaults defaults;
  {
    PulseConnection::Lock lock(*connection);
    auto leftovers = PulseMix::unload_leftovers(*connection);
    auto read = connection->defaults();
    if (!leftovers || !read) {
      release();
      return std::unexpected(!leftovers ? leftovers.error() : read.error());
    }
    defaults = std::move(*read);
  }
  if (defaults.source.empty() || defaults.sink.empty()) {
    release();
    return core::fail("PulseAudio has no default source or sink");
  }
  auto mix = PulseMix::load(connection, {defaults.source, defaults.sink});
  if (!mix) {
    release();
    return std::unexpected(mix.error());
  }
  return std::unique_ptr<OneClockMix>(new PulseOneClockMix(connection, std::move(*mix), std::move(defaults)));
}

}  // namespace quorvil::platform::audio::linux_pulse
