#include "platform/audio/linux/pulse_stream.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/audio/linux/monitor_backend_name.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

constexpr std::string_view kPulseStreamLog = "quorvil::platform::audio::pulse";
// Without a fragment size the server hands a monitor's audio over in 2-second blocks and a
// second late. Each delivery costs the loop thread a wake-up and a round of server messages,
// which outweigh the audio's own work many times over, so the fragments are as large as the
// processing allows: it pairs the two sources' blocks when they arrive within 81 ms of each
// other. 60 ms fragments arrive every 20-60 ms (a block's partner came within 70 ms even on a
// loaded machine), with about 35 wake-ups a second for both sources instead of 60 at 40 ms.
// The live transcript, sent in 250 ms chunks, waits at most 20 ms longer.
constexpr pa_usec_t kFragment = 60 * PA_USEC_PER_MSEC;

}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, Setup setup)
    : m_connection(std::move(connection)), m_setup(std::move(setup)) {}

core::Result<std::unique_ptr<PulseStream>> PulseStream::open(std::shared_ptr<PulseConnection> connection, Setup setup) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, setup.format.sample_rate, static_cast<std::uint8_t>(setup.format.channels)};
  if (setup.format.format != SampleFormat::F32 || setup.format.channels > PA_CHANNELS_MAX ||
      !pa_sample_spec_valid(&spec)) {
    return core::fail(fmt::format("unsupported format {} {}Hz {}ch", sample_format_name(setup.format.format),
                                  setup.format.sample_rate, setup.format.channels));
  }
  std::unique_ptr<PulseStream> self(new PulseStream(connection, std::move(setup)));
  PulseConnection::Lock lock(*connection);
  auto context = QV_TRY(connection->context());
  const char* title = self->m_setup.endpoint == Endpoint::DefaultInput ? "Quorvil microphone" : "Quorvil system audio";
  self->m_stream = pa_stream_new(context, title, &spec, nullptr);
  if (self->m_stream == nullptr) return core::fail(connection->last_error());
  pa_stream_set_state_callback(self->m_stream, &PulseStream::on_state, self.get());
  pa_stream_set_read_callback(self->m_stream, &PulseStream::on_read, self.get());

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
  // Kept on its device: a stream the server moves elsewhere would record something the
  // user did not choose; it fails instead and recovery opens the new default.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                    PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(self->m_stream, self->m_setup.source.c_str(), &attr, flags) < 0) {
    return core::fail(connection->last_error());
  }
  auto* stream = self->m_stream;
  bool settled = connection->wait([stream] {
    auto state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  if (!settled) return core::fail("PulseAudio: the stream did not open in time");
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return core::fail(connection->last_error());
  connection->add_stream(self.get());
  return self;
}

PulseStream::~PulseStream() {
  PulseConnection::Lock lock(*m_connection);
  m_connection->remove_stream(this);
  if (m_stream == nullptr) return;
  pa_stream_set_read_callback(m_stream, nullptr, nullptr);
  pa_stream_set_state_callback(m_stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
}

core::Status PulseStream::play() {
  PulseConnection::Lock lock(*m_connection);
  struct Answer {
    PulseConnection* connection = nullptr;
    bool done = false;
    bool ok = false;
  } answer;
  answer.connection = m_connection.get();
  auto* op = pa_stream_cork(
      m_stream, 0,
      [](pa_stream*, int success, void* a) {
        auto* answer = static_cast<Answer*>(a);
        answer->ok = success != 0;
        answer->done = true;
        answer->connection->signal();
      },
      &answer);
  if (op == nullptr) return core::fail(m_connection->last_error());
  if (!m_connection->wait([&] { return answer.done; }, op)) {
    return core::fail("PulseAudio: the stream did not start in time");
  }
  if (!answer.ok) return core::fail(m_connection->last_error());
  return {};
}

void PulseStream::fault(StreamFault fault) {
  if (m_faulted.exchange(true)) return;
  if (m_setup.endpoint == Endpoint::OutputMonitor) {
    core::log::warn(kPulseStreamLog, "macOS system audio source interrupted",
                    {{"backend", kMonitorBackend}, {"native_code", fault.native_code},
                     {"reason", fault.message}});
  }
  if (m_setup.callbacks.on_error) m_setup.callbacks.on_error(fault);
}

void PulseStream::defaults_changed(const ServerDefaults& now) {
  if (m_setup.followed.empty()) return;
  const bool input = m_setup.endpoint == Endpoint::DefaultInput;
  const auto& current = input ? now.source : now.sink;
  if (current == m_setup.followed) return;
  StreamFault f;
  f.kind = input ? StreamFault::Kind::Stream : StreamFault::Kind::Native;
  f.category = input ? StreamFault::Category::Stream : StreamFault::Category::Os;
  f.message = fmt::format("the default {} changed from '{}' to '{}'", input ? "input" : "output", m_setup.followed,
                          current);
  fault(std::move(f));
}

void PulseStream::on_read(pa_stream* stream, std::size_t, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  // Peeked until empty: every call into the library asks the kernel for the process id (its
  // fork check), so asking for the readable size as well would double the system calls.
  while (true) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      auto code = pa_context_errno(pa_stream_get_context(stream));
      self->fault({StreamFault::Kind::InvalidPcm, StreamFault::Category::Content, code,
                   fmt::format("PulseAudio: {}", pa_strerror(code))});
      return;
    }
    if (bytes == 0) return;  // nothing yet
    // A hole (no data) carries no samples; it is dropped like any read buffer.
    if (data != nullptr && !self->m_faulted.load(std::memory_order_relaxed) && self->m_setup.callbacks.on_data) {
      self->m_setup.callbacks.on_data(std::span(static_cast<const std::byte*>(data), bytes), self->m_setup.format);
    }
    pa_stream_drop(stream);
  }
}

void PulseStream::on_state(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  auto state = pa_stream_get_state(stream);
  self->m_connection->signal();
  if (PA_STREAM_IS_GOOD(state) || state == PA_STREAM_UNCONNECTED) return;
  // Failed or terminated without our asking: the source went away or the server died.
  if (!self->m_connection->has_stream(self)) return;  // still opening: open() reports it
  auto code = pa_context_errno(pa_stream_get_context(stream));
  const bool input = self->m_setup.endpoint == Endpoint::DefaultInput;
  self->fault({input ? StreamFault::Kind::Stream : StreamFault::Kind::Native,
               input ? StreamFault::Category::Stream : StreamFault::Category::Os, code,
               fmt::format("PulseAudio: the stream on '{}' ended: {}", self->m_setup.source, pa_strerror(code))});
}

}  // namespace quorvil::platform::audio::linux_pulse
