/*
 * Runs a PulseAudio client on a threaded main loop and turns the library's asynchronous answers
 * into blocking calls. A query gets a ready context, connecting again if needed, starts an
 * operation with a pointer to an answer on its own stack, and sleeps until the callback on the
 * loop thread fills that answer and signals, or a timer fires. The main loop's lock guards the
 * shared state, and callbacks run with it held. Server events take the other direction: they move
 * counters, reach the registered watchers, and lead to a fresh look at the defaults for the
 * listening streams.
 */
#include "platform/audio/linux/pulse_connection.h"

#include <fmt/format.h>

#include <algorithm>


namespace quorvil::platform::audio::linux_pulse {
namespace {

// Lives on the stack of wait(), which frees the event before it returns, so on_timer never sees a
// dead Timer.
struct Timer {
  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_time_event* event = nullptr;
  bool fired = false;
};

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* timer = static_cast<Timer*>(userdata);
  timer->fired = true;
  pa_threaded_mainloop_signal(timer->loop, 0);
}

// Filled on the loop thread while the asking call sleeps. When done is set and facts is still
// empty, the server had no entry to give, which the queries pass on as nullopt rather than as a
// failure.
template <class Facts>
struct InfoAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  std::optional<Facts> facts;
};

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* answer = static_cast<InfoAnswer<SourceFacts>*>(userdata);
  // The library calls once per entry and once more with a nonzero eol: positive at the end of the
  // list, negative on an error such as an unknown name. Both finish the query.
  if (eol != 0 || info == nullptr) {
    answer->done = true;
  } else if (!answer->facts) {
    // The info and its strings belong to the library and last only for this callback, so they are
    // copied. A null string becomes an empty one, since a std::string cannot be built from null.
    answer->facts = SourceFacts{info->index, info->name ? info->name : "",
                                info->description ? info->description : "", info->sample_spec};
  }
  answer->connection->signal();
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* answer = static_cast<InfoAnswer<SinkFacts>*>(userdata);
  if (eol != 0 || info == nullptr) {
    answer->done = true;
  } else if (!answer->facts) {
    answer->facts = SinkFacts{info->name ? info->name : "", info->description ? info->description : "",
                              info->monitor_source};
  }
  answer->connection->signal();
}

struct SinkInputsAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  std::vector<SinkInputFacts> inputs;
};

void on_sink_input_info(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* answer = static_cast<SinkInputsAnswer*>(userdata);
  if (eol != 0 || info == nullptr) {
    answer->done = true;
  } else {
    const char* app = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME) : nullptr;
    // A client that sets no application name is listed under the name of its stream.
    if (app == nullptr) app = info->name;
    answer->inputs.push_back(SinkInputFacts{app ? app : "", info->sink, info->corked != 0});
  }
  answer->connection->signal();
}

struct DefaultsAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  ServerDefaults defaults;
};

// Server info comes in a single call without an end marker, so done is set here even for a null
// info, which leaves both names empty.
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* answer = static_cast<DefaultsAnswer*>(userdata);
  if (info) {
    answer->defaults.source = info->default_source_name ? info->default_source_name : "";
    answer->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
  }
  answer->done = true;
  answer->connection->signal();
}

}  // namespace

// A constructor cannot return a Result, so a failure leaves m_loop null and its text in
// m_start_error. Lock then does nothing, and context() hands the text to whoever asks first.
PulseConnection::PulseConnection() {
  m_loop = pa_threaded_mainloop_new();
  if (m_loop == nullptr) {
    m_start_error = "PulseAudio: could not create the main loop";
    return;
  }
  pa_threaded_mainloop_set_name(m_loop, "pulse-capture");
  if (pa_threaded_mainloop_start(m_loop) < 0) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_start_error = "PulseAudio: could not start the main loop";
  }
}

// Must run without the lock and off the loop thread: stopping the loop joins that thread, which
// needs the lock to finish.
PulseConnection::~PulseConnection() {
  if (m_loop == nullptr) return;
  // The loop stops first so that no callback runs while the context goes away.
  pa_threaded_mainloop_stop(m_loop);
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
  pa_threaded_mainloop_free(m_loop);
}

PulseConnection::Lock::Lock(PulseConnection& c) : m_loop(c.m_loop) {
  if (m_loop) pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock() {
  if (m_loop) pa_threaded_mainloop_unlock(m_loop);
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(m_loop, 0); }

// Must not be called from a callback: the loop thread would sleep waiting for work that it alone
// can do. The same holds for context() and the queries, which may end up here.
bool PulseConnection::wait(const std::function<bool()>& done, pa_operation* op, std::chrono::milliseconds limit) {
  Timer timer;
  timer.api = pa_threaded_mainloop_get_api(m_loop);
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC);
  // The timer wakes the wait below: the threaded loop's wait has no deadline of its own.
  timer.loop = m_loop;
  timer.event = timer.api->time_new(timer.api, &when, on_timer, &timer);
  // Checked before sleeping, so a condition that already holds costs no wait. It is checked again
  // after each wake-up, because a signal may be meant for something else, and an answer that
  // arrives together with the timer still counts.
  bool ok = done();
  while (!ok && !timer.fired) {
    // An operation also leaves the running state when its context fails, without its callback
    // having set done. Leaving here spares the caller the rest of the limit.
    if (op && pa_operation_get_state(op) != PA_OPERATION_RUNNING) {
      ok = done();
      break;
    }
    pa_threaded_mainloop_wait(m_loop);
    ok = done();
  }
  timer.api->time_free(timer.event);
  if (op) {
    // The callback writes into an answer on the caller's stack, which is gone once the caller
    // returns, so an operation still running must not be left alive.
    if (!ok && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  return ok;
}

std::string PulseConnection::last_error() {
  if (!m_start_error.empty()) return m_start_error;
  if (m_context == nullptr) return "PulseAudio: not connected";
  return fmt::format("PulseAudio: {}", pa_strerror(pa_context_errno(m_context)));
}

// The signal wakes connect_locked() and any query whose operation died with the context. Clearing
// m_ready before the callback makes one loss reported once, even if the context passes through
// further bad states.
void PulseConnection::on_context_state(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->signal();
  // A context that never became ready is the waiting caller's answer, not a loss.
  if (connection->m_ready && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    connection->m_ready = false;
    if (connection->m_lost) connection->m_lost();
  }
}

// Replaces whatever context there was, since a failed one cannot be connected again. m_ready is
// cleared and the callbacks are detached before the disconnect, so dropping the old context is not
// reported as a loss.
void PulseConnection::connect_locked() {
  m_ready = false;
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
  auto* api = pa_threaded_mainloop_get_api(m_loop);
  m_context = pa_context_new(api, "Quorvil");
  if (m_context == nullptr) return;
  pa_context_set_state_callback(m_context, &PulseConnection::on_context_state, this);
  // No autospawn: a missing server is an answer, not something to start behind the user.
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  auto* context = m_context;
  // A failed state ends the wait too, so a refused connection returns at once instead of after
  // five seconds.
  wait([context] {
    auto state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  // The failed context stays in m_context: context() reads its error from there, and the next call
  // sees that it is not ready and tries again.
  if (pa_context_get_state(m_context) != PA_CONTEXT_READY) return;
  m_ready = true;
  ++m_connections;
  pa_context_set_subscribe_callback(m_context, &PulseConnection::on_subscription, this);
  // The sink inputs' events (the mix's loopbacks among them) tell when a look at them is due.
  auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT);
  // Source outputs are subscribed to only for a watcher, and the mask is fixed per connection, so
  // a watcher set later gets none of their events until the next connection.
  if (m_stream_events) mask = static_cast<pa_subscription_mask_t>(mask | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
  // Dropping the reference does not cancel the request; its outcome is not waited for.
  if (auto* op = pa_context_subscribe(m_context, mask, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

// Connects on first use and again after a loss, so callers need no separate connect step. The
// pointer should be fetched anew for each use, as a later call may replace and release the
// context.
core::Result<pa_context*> PulseConnection::context() {
  if (m_loop == nullptr) return core::fail(m_start_error);
  if (m_context == nullptr || pa_context_get_state(m_context) != PA_CONTEXT_READY) connect_locked();
  if (m_context == nullptr) return core::fail("PulseAudio: could not create a context");
  if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
    auto error = pa_context_errno(m_context);
    // No error on a context that is still not ready means that the wait ran out while it was
    // connecting.
    if (error == PA_OK) return core::fail("PulseAudio: the server did not answer in time");
    return core::fail(fmt::format("PulseAudio: {}", pa_strerror(error)));
  }
  return m_context;
}

// The pattern of the queries below: the answer sits on this stack, and await_answer() watches its
// done flag by reference. With a silent server a call can take two limits, five seconds to connect
// and five more for the answer.
core::Result<ServerDefaults> PulseConnection::defaults() {
  auto ctx = QV_TRY(context());
  DefaultsAnswer answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_server_info(ctx, on_server_info, &answer), answer.done));
  return answer.defaults;
}

core::Result<std::optional<SourceFacts>> PulseConnection::source_by_name(const std::string& name) {
  auto ctx = QV_TRY(context());
  InfoAnswer<SourceFacts> answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_source_info_by_name(ctx, name.c_str(), on_source_info, &answer), answer.done));
  return answer.facts;
}

core::Result<std::optional<SourceFacts>> PulseConnection::source_by_index(std::uint32_t index) {
  auto ctx = QV_TRY(context());
  InfoAnswer<SourceFacts> answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_source_info_by_index(ctx, index, on_source_info, &answer), answer.done));
  return answer.facts;
}

core::Result<std::optional<SinkFacts>> PulseConnection::sink_by_name(const std::string& name) {
  auto ctx = QV_TRY(context());
  InfoAnswer<SinkFacts> answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_sink_info_by_name(ctx, name.c_str(), on_sink_info, &answer), answer.done));
  return answer.facts;
}

core::Result<std::optional<SinkFacts>> PulseConnection::sink_by_index(std::uint32_t index) {
  auto ctx = QV_TRY(context());
  InfoAnswer<SinkFacts> answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_sink_info_by_index(ctx, index, on_sink_info, &answer), answer.done));
  return answer.facts;
}

core::Result<std::vector<SinkInputFacts>> PulseConnection::sink_inputs() {
  auto ctx = QV_TRY(context());
  SinkInputsAnswer answer;
  answer.connection = this;
  QV_TRY(await_answer(pa_context_get_sink_input_info_list(ctx, on_sink_input_info, &answer), answer.done));
  // Returning a member would copy the vector; the move avoids that.
  return std::move(answer.inputs);
}

// A null operation means the library refused to start the query, so the context's error is the
// answer and the query is not counted.
core::Status PulseConnection::await_answer(pa_operation* op, const bool& done) {
  if (op == nullptr) return core::fail(last_error());
  ++m_queries;
  if (!wait([&] { return done; }, op)) return core::fail("PulseAudio: the server did not answer in time");
  return core::ok();
}

// The pointers are not owned: a stream has to be removed, under the lock, before it is destroyed.
void PulseConnection::add_stream(DefaultsListener* stream) { m_streams.push_back(stream); }

void PulseConnection::remove_stream(DefaultsListener* stream) { std::erase(m_streams, stream); }

bool PulseConnection::has_stream(const DefaultsListener* stream) const {
  return std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end();
}

void PulseConnection::on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                      void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // The type packs the facility together with the kind of event (new, change, remove), so the
  // facility is masked out before it is compared. The watcher gets the unmasked type.
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) ++connection->m_sink_input_events;
    if (connection->m_stream_events) connection->m_stream_events(context, type, index);
    return;
  }
  if (facility != PA_SUBSCRIPTION_EVENT_SERVER) return;
  // Counted even when no stream listens, since server_changes() relies on it to tell whether an
  // earlier answer still holds.
  ++connection->m_server_events;
  if (connection->m_streams.empty()) return;
  // This runs on the loop thread, where defaults() could not wait, so the new names arrive through
  // a callback of their own.
  if (auto* op = pa_context_get_server_info(context, &PulseConnection::on_defaults_changed, self)) {
    pa_operation_unref(op);
  }
}

// A failed query is ignored and the streams keep what they know. Any server change leads here, so
// the names passed on may be the same as before.
void PulseConnection::on_defaults_changed(pa_context*, const pa_server_info* info, void* self) {
  if (info == nullptr) return;
  ServerDefaults now{info->default_source_name ? info->default_source_name : "",
                     info->default_sink_name ? info->default_sink_name : ""};
  auto* connection = static_cast<PulseConnection*>(self);
  // A stream may leave the list while being told (its fault callback does not remove it),
  // but iterate over a copy all the same.
  auto streams = connection->m_streams;
  for (auto* stream : streams) stream->defaults_changed(now);
}

}  // namespace quorvil::platform::audio::linux_pulse
