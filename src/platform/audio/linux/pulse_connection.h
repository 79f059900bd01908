// One connection to the PulseAudio server, shared by the backend and its streams: a
// threaded main loop whose thread runs every stream callback, a context that is made again
// when the server went away, and bounded waits for the server's answers so that no capture
// thread hangs on a silent server. Private to the Linux backend.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::platform::audio::linux_pulse {


// What the server says is the default source and sink.
struct ServerDefaults {
  std::string source;
  std::string sink;
};

struct SourceFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  pa_sample_spec spec{};
};

struct SinkFacts {
  std::string name;
  std::string description;
  std::uint32_t monitor_index = PA_INVALID_INDEX;
};

// A stream of an application playing into a sink.
struct SinkInputFacts {
  std::string app_name;
  std::uint32_t sink = PA_INVALID_INDEX;
  bool corked = false;
};

// What the connection tells each of its open streams (loop thread, lock held): the server's
// default devices changed.
class DefaultsListener {
 public:
  virtual void defaults_changed(const ServerDefaults& now) = 0;

 protected:
  ~DefaultsListener() = default;
};

class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds kAnswerLimit{5000};

  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // The main loop's lock: every call into the library holds it.
  class Lock {
   public:
    explicit Lock(PulseConnection& c);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* m_loop;
  };

  // All below: with the lock held.
  core::Result<pa_context*> context();
  core::Result<ServerDefaults> defaults();
  // nullopt: no such source or sink.
  core::Result<std::optional<SourceFacts>> source_by_name(const std::string& name);
  core::Result<std::optional<SourceFacts>> source_by_index(std::uint32_t index);
  core::Result<std::optional<SinkFacts>> sink_by_name(const std::string& name);
  core::Result<std::optional<SinkFacts>> sink_by_index(std::uint32_t index);
  core::Result<std::vector<SinkInputFacts>> sink_inputs();
  // Waits, the lock released meanwhile, until `done` or the limit; cancels `op` (when given)
  // on time-out so that its callback never runs afterwards. Unrefs `op`.
  bool wait(const std::function<bool()>& done, pa_operation* op = nullptr,
            std::chrono::milliseconds limit = kAnswerLimit);
  void signal();
  std::string last_error();
  // Waits for the answer of a query started as `op`; `done` is set by its callback.
  core::Status await_answer(pa_operation* op, const bool& done);

  // Told (loop thread, lock held) of every new, changed and removed sink input and source
  // output, in the order the server made them; set before the first context().
  using StreamEvents = std::function<void(pa_context*, pa_subscription_event_type_t, std::uint32_t index)>;
  void watch_streams(StreamEvents events) { m_stream_events = std::move(events); }
  // Told (loop thread, lock held) when a context that had become ready fails or ends: the
  // server went away or dropped this client. Set before the first context().
  void watch_loss(std::function<void()> lost) { m_lost = std::move(lost); }
  // How many times a context became ready: a new count means the server was connected anew
  // and whatever its events told before is stale.
  std::uint64_t connections() const { return m_connections; }
  // What the server's events told since the start (lock held): a count that moves with every
  // event of its defaults (server) or of its sink inputs, and with every new connection, where
  // the events before it are lost. While a count stays, what a query answered for it still
  // holds, and a look that finds it unchanged needs no round trip to the server.
  struct Changes {
    std::uint64_t connection = 0;
    std::uint64_t events = 0;
    bool operator==(const Changes&) const = default;
  };
  Changes server_changes() const { return {m_connections, m_server_events}; }
  Changes sink_input_changes() const { return {m_connections, m_sink_input_events}; }
  // Queries answered or given up since the start (lock held).
  std::uint64_t queries() const { return m_queries; }

  // Streams told about changes of the server's defaults (lock held).
  void add_stream(DefaultsListener* stream);
  void remove_stream(DefaultsListener* stream);
  bool has_stream(const DefaultsListener* stream) const;

 private:
  void connect_locked();
  static void on_context_state(pa_context* context, void* self);
  static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                              void* self);
  static void on_defaults_changed(pa_context* context, const pa_server_info* info, void* self);

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  std::vector<DefaultsListener*> m_streams;
  StreamEvents m_stream_events;
  std::function<void()> m_lost;
  // The current context became ready and has not been lost since.
  bool m_ready = false;
  std::uint64_t m_connections = 0;
  std::uint64_t m_server_events = 0;
  std::uint64_t m_sink_input_events = 0;
  std::uint64_t m_queries = 0;
  std::string m_start_error;
};

}  // namespace quorvil::platform::audio::linux_pulse
