/*
 * Puts a source and a sink's monitor into the two channels of one null sink by loading PulseAudio
 * modules, then watches how they play and unloads them. Module and rate requests share one
 * pattern: a callback fills an answer struct on the caller's stack, sets `done` and signals the
 * connection while the caller waits in await_answer. Loading checks the device names, loads the
 * null sink and then the loopbacks, and keeps their indexes in that order; moving the inputs,
 * matching rates to channels and unloading all rely on it. The caller holds the connection's lock,
 * except for load and the destructor, which take it themselves.
 */
#include "platform/audio/linux/pulse_mix.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>

#include "core/log.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

constexpr std::string_view kPulseMixLog = "quorvil::platform::audio::pulse";
constexpr std::string_view kNullSink = "module-null-sink";
constexpr std::string_view kLoopback = "module-loopback";
// Every sink of the program starts so; a default device named so is the program's own.
constexpr std::string_view kSinkPrefix = "quorvil_mix_";

// The closing "_p" ends the user's number, so the prefix of user 100 ("quorvil_mix_u100_p") does
// not match a sink of user 1000 ("quorvil_mix_u1000_p42").
std::string user_prefix(uid_t user) { return fmt::format("{}u{}_p", kSinkPrefix, user); }

// User 1000 and process 4242 give "quorvil_mix_u1000_p4242". mix_module_owner reads the process
// back out of this form, so the two must change together.
std::string sink_name(uid_t user, pid_t process) { return fmt::format("{}{}", user_prefix(user), process); }

// A name goes into a module's arguments in double quotes; one that could end them early or
// run into the next argument is refused.
bool quotable(const std::string& name) {
  if (name.empty()) return false;
  // Unsigned, because the bytes of a UTF-8 name from 0x80 up could be negative as plain char and
  // would then fail the test against 0x20. A space passes, since it stays inside the quotes.
  for (unsigned char c : name) {
    if (c == '"' || c == '\'' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means that it exists but
// may not be signalled by this user.
bool running(pid_t process) { return ::kill(process, 0) == 0 || errno == EPERM; }

struct ModulesAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  std::vector<ModuleFacts> modules;
};

void on_module_info(pa_context*, const pa_module_info* info, int eol, void* userdata) {
  auto* answer = static_cast<ModulesAnswer*>(userdata);
  // The list ends with a call that has a nonzero eol and no module, so info is read only when eol
  // is 0.
  if (eol != 0 || info == nullptr) {
    answer->done = true;
  } else {
    // The server's strings last only for the callback, so they are copied; a null one becomes
    // empty, as a std::string cannot be built from null.
    answer->modules.push_back(ModuleFacts{info->index, info->name ? info->name : "",
                                          info->argument ? info->argument : ""});
  }
  answer->connection->signal();
}

struct IndexAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  std::uint32_t index = PA_INVALID_INDEX;
};

// A refused load arrives here as PA_INVALID_INDEX, which load_module turns into an error.
void on_loaded(pa_context*, std::uint32_t index, void* userdata) {
  auto* answer = static_cast<IndexAnswer*>(userdata);
  answer->index = index;
  answer->done = true;
  answer->connection->signal();
}

// The rates the loopbacks play at, by their modules.
struct LoopbackRatesAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rates;
};

void on_loopback_rate(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* answer = static_cast<LoopbackRatesAnswer*>(userdata);
  if (eol != 0 || info == nullptr) {
    answer->done = true;
  } else {
    // Playing streams of other programs land here too; loopback_rates picks out its own by the
    // owning module.
    answer->rates.emplace_back(info->owner_module, info->sample_spec.rate);
  }
  answer->connection->signal();
}

struct SuccessAnswer {
  PulseConnection* connection = nullptr;
  bool done = false;
  bool ok = false;
};

void on_success(pa_context*, int success, void* userdata) {
  auto* answer = static_cast<SuccessAnswer*>(userdata);
  answer->ok = success != 0;
  answer->done = true;
  answer->connection->signal();
}

core::Result<std::uint32_t> load_module(PulseConnection& connection, std::string_view name,
                                        const std::string& argument) {
  auto* context = QV_TRY(connection.context());
  IndexAnswer answer;
  answer.connection = &connection;
  // libpulse wants a terminated string, which a string_view does not promise.
  const std::string module(name);
  QV_TRY(connection.await_answer(pa_context_load_module(context, module.c_str(), argument.c_str(), on_loaded, &answer),
                                 answer.done));
  if (answer.index == PA_INVALID_INDEX) {
    return core::fail(fmt::format("PulseAudio refused to load {}: {}", name,
                                  pa_strerror(pa_context_errno(context))));
  }
  return answer.index;
}

core::Status unload_module(PulseConnection& connection, std::uint32_t index) {
  auto* context = QV_TRY(connection.context());
  SuccessAnswer answer;
  answer.connection = &connection;
  QV_TRY(connection.await_answer(pa_context_unload_module(context, index, on_success, &answer), answer.done));
  // A module gone meanwhile (a loopback ends itself when its sink goes) is unloaded all the same.
  if (!answer.ok && pa_context_errno(context) != PA_ERR_NOENTITY) {
    return core::fail(fmt::format("PulseAudio did not unload the module {}: {}", index,
                                  pa_strerror(pa_context_errno(context))));
  }
  return core::ok();
}

core::Status set_default(PulseConnection& connection, bool source, const std::string& name) {
  auto* context = QV_TRY(connection.context());
  SuccessAnswer answer;
  answer.connection = &connection;
  auto* op = source ? pa_context_set_default_source(context, name.c_str(), on_success, &answer)
                    : pa_context_set_default_sink(context, name.c_str(), on_success, &answer);
  QV_TRY(connection.await_answer(op, answer.done));
  if (!answer.ok) {
    return core::fail(
        fmt::format("PulseAudio did not make '{}' the default {} again", name, source ? "source" : "sink"));
  }
  return core::ok();
}

// The value of `key=` in a module's arguments ("key=value key='quoted value' ..."), quotes
// taken off; empty when it has none.
std::string argument_value(const std::string& argument, std::string_view key) {
  std::size_t at = 0;
  while (at < argument.size()) {
    while (at < argument.size() && argument[at] == ' ') ++at;
    // The key is what stands between the spaces and the next '='.
    const auto equals = argument.find('=', at);
    if (equals == std::string::npos) break;
    const std::string_view name(argument.data() + at, equals - at);
    at = equals + 1;
    std::size_t end = 0;
    std::string value;
    // Only the kind of quote that opened a value closes it. So
    // sink_properties='device.description="..."' is read as one value, and the '=', spaces and
    // double quotes inside it start no new key.
    if (at < argument.size() && (argument[at] == '"' || argument[at] == '\'')) {
      end = argument.find(argument[at], at + 1);
      value = argument.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      end = end == std::string::npos ? argument.size() : end + 1;
    } else {
      // Without a further space find gives npos, which min turns into the end of the arguments.
      end = std::min(argument.find(' ', at), argument.size());
      value = argument.substr(at, end - at);
    }
    // The whole key is compared, so "sink" matches neither "sink_name" nor "sink_dont_move".
    if (name == key) return value;
    at = end;
  }
  return {};
}

}  // namespace

// A monitor's name is its sink's name plus ".monitor", so the same prefix test covers both.
bool is_mix_sink(std::string_view sink) { return sink.starts_with(kSinkPrefix); }

// The null sink carries its own name in `sink_name`, a loopback names its target in `sink`; either
// way the process is what follows the user's prefix.
std::optional<pid_t> mix_module_owner(const ModuleFacts& module, uid_t user) {
  std::string sink;
  if (module.name == kNullSink) sink = argument_value(module.argument, "sink_name");
  else if (module.name == kLoopback) sink = argument_value(module.argument, "sink");
  else return std::nullopt;
  const auto prefix = user_prefix(user);
  if (!sink.starts_with(prefix)) return std::nullopt;
  const char* first = sink.data() + prefix.size();
  const char* last = sink.data() + sink.size();
  pid_t process = 0;
  auto [end, error] = std::from_chars(first, last, process);
  // The rest must be one whole positive number: "42" gives 42, while "", "42x", "0" or a number
  // too large for pid_t gives nullopt. kill in running() would take 0 or a negative number for a
  // process group.
  if (error != std::errc{} || end != last || process <= 0) return std::nullopt;
  return process;
}

core::Result<std::vector<ModuleFacts>> PulseMix::modules(PulseConnection& connection) {
  auto* context = QV_TRY(connection.context());
  ModulesAnswer answer;
  answer.connection = &connection;
  QV_TRY(connection.await_answer(pa_context_get_module_info_list(context, on_module_info, &answer), answer.done));
  return std::move(answer.modules);
}

core::Result<std::size_t> PulseMix::unload_leftovers(PulseConnection& connection) {
  auto listed = QV_TRY(modules(connection));
  const auto user = ::getuid();
  const auto self = ::getpid();
  std::size_t unloaded = 0;
  // The loopbacks before the sinks they play into.
  for (const auto name : {kLoopback, kNullSink}) {
    for (const auto& module : listed) {
      if (module.name != name) continue;
      auto owner = mix_module_owner(module, user);
      // The process's own modules are passed over along with those of other live runs.
      if (!owner || *owner == self || running(*owner)) continue;
      // A failed unload ends the sweep with its error; modules later in the order stay loaded.
      QV_TRY(unload_module(connection, module.index));
      core::log::info(kPulseMixLog, "unloaded a mix module of an earlier run",
                      {{"module", module.name}, {"index", std::to_string(module.index)}});
      ++unloaded;
    }
  }
  return unloaded;
}

core::Result<std::unique_ptr<PulseMix>> PulseMix::load(std::shared_ptr<PulseConnection> connection, Setup setup) {
  std::unique_ptr<PulseMix> self(new PulseMix(connection));
  // Declared after `self`, so on a failed load the lock is released before the destructor of
  // `self` takes it again. unload_locked has emptied m_modules by then, which leaves the
  // destructor nothing to unload.
  PulseConnection::Lock lock(*connection);
  if (auto loaded = self->load_locked(setup); !loaded) {
    self->unload_locked();
    core::log::warn(kPulseMixLog, "mix modules not loaded", {{"reason", loaded.error().message}});
    return std::unexpected(loaded.error());
  }
  return self;
}

core::Result<PulseMix::Inputs> PulseMix::inputs_of(const Setup& setup) {
  if (!quotable(setup.source) || !quotable(setup.sink)) {
    return core::fail("the default source or sink has a name that cannot be passed to a module");
  }
  // Recording its own mix would feed the mix back into itself.
  if (setup.source.starts_with(kSinkPrefix) || setup.sink.starts_with(kSinkPrefix)) {
    return core::fail("the default source or sink is this program's own mix");
  }
  auto sink = QV_TRY(m_connection->sink_by_name(setup.sink));
  auto source = QV_TRY(m_connection->source_by_name(setup.source));
  if (!sink) return core::fail(fmt::format("PulseAudio: the sink '{}' is gone", setup.sink));
  if (!source) return core::fail(fmt::format("PulseAudio: the source '{}' is gone", setup.source));
  // Both channels would otherwise carry the same sound.
  if (source->index == sink->monitor_index) return core::fail("the default source is the default sink's monitor");
  // The sink gives its monitor only by index, but a loopback's `source=` is filled with a name.
  auto monitor = QV_TRY(m_connection->source_by_index(sink->monitor_index));
  if (!monitor) return core::fail(fmt::format("PulseAudio: the sink '{}' has no monitor", setup.sink));
  return Inputs{source->name, monitor->name};
}

core::Status PulseMix::load_loopbacks(const Inputs& inputs, std::chrono::milliseconds latency) {
  // The order fixes the meaning of the indexes: m_modules[1] is the source on the left,
  // m_modules[2] the monitor on the right.
  for (const auto& [from, channel] : {std::pair{inputs.source, "front-left"}, std::pair{inputs.monitor, "front-right"}}) {
    // Each index is stored as soon as its module is loaded, so if the second loopback fails the
    // first can still be unloaded. A latency of 150 ms gives latency_msec=150 and
    // max_latency_msec=150.
    m_modules.push_back(QV_TRY(load_module(
        *m_connection, kLoopback,
        fmt::format("source=\"{}\" sink={} rate={} channels=1 channel_map={} adjust_time=1 latency_msec={} "
                    "max_latency_msec={} source_dont_move=true sink_dont_move=true",
                    from, m_sink, kRate, channel, latency.count(), latency.count()))));
  }
  // What was seen of earlier loopbacks says nothing of these, so both start as not corrected with
  // no steady looks.
  m_settling[0] = m_settling[1] = Settling{};
  m_rates.reset();
  return core::ok();
}

core::Status PulseMix::load_locked(const Setup& setup) {
  const auto inputs = QV_TRY(inputs_of(setup));
  // Read before anything is loaded, to tell afterwards whether the new sink changed a default.
  const auto before = QV_TRY(m_connection->defaults());

  m_sink = sink_name(::getuid(), ::getpid());
  m_monitor = m_sink + ".monitor";
  m_latency = setup.latency;
  // The sink has to exist before the loopbacks name it as their target.
  m_modules.push_back(QV_TRY(load_module(
      *m_connection, kNullSink,
      fmt::format("sink_name={} rate={} channels=2 channel_map=front-left,front-right "
                  "sink_properties='device.description=\"Quorvil meeting recording\"'",
                  m_sink, kRate))));
  QV_TRY(load_loopbacks(inputs, setup.latency));

  // Some servers make a new device the default; the user's choice is put back.
  const auto after = QV_TRY(m_connection->defaults());
  if (after.sink != before.sink || after.source != before.source) {
    if (after.sink != before.sink) QV_TRY(set_default(*m_connection, false, before.sink));
    if (after.source != before.source) QV_TRY(set_default(*m_connection, true, before.source));
    // The load fails even when the defaults were put back, and load() then unloads the modules.
    return core::fail("PulseAudio made the mix a default device");
  }
  core::log::info(kPulseMixLog, "mix modules loaded",
                  {{"sink", m_sink}, {"source", inputs.source}, {"monitor", inputs.monitor},
                   {"latency_ms", std::to_string(setup.latency.count())}});
  return core::ok();
}

core::Status PulseMix::move_inputs(const std::string& source, const std::string& sink) {
  // Checked before anything is unloaded: a refused or vanished device leaves the present loopbacks
  // playing.
  const auto inputs = QV_TRY(inputs_of({source, sink, m_latency}));
  m_rates.reset();
  // The loaded loopbacks go first: the sink stays, and the stream recording its monitor goes
  // on through the change (with silence while no loopback plays).
  while (m_modules.size() > 1) {
    // The index is dropped only after its module is unloaded, so one that failed stays listed for
    // the next move or the destructor.
    QV_TRY(unload_module(*m_connection, m_modules.back()));
    m_modules.pop_back();
  }
  QV_TRY(load_loopbacks(inputs, m_latency));
  core::log::info(kPulseMixLog, "mix inputs moved to the new defaults",
                  {{"sink", m_sink}, {"source", inputs.source}, {"monitor", inputs.monitor}});
  return core::ok();
}

core::Result<PulseMix::LoopbackRates> PulseMix::loopback_rates() {
  auto* context = QV_TRY(m_connection->context());
  // Read after context(): a connection made anew there counts as a change.
  const auto changes = m_connection->sink_input_changes();
  // The count was taken before the question goes out, so a change that arrives while the answer is
  // awaited makes the next call ask again.
  if (m_rates && m_rates->first == changes) return m_rates->second;
  LoopbackRatesAnswer answer;
  answer.connection = m_connection.get();
  QV_TRY(m_connection->await_answer(pa_context_get_sink_input_info_list(context, on_loopback_rate, &answer),
                                    answer.done));
  std::array<std::optional<std::uint32_t>, 2> rates;
  // Both loopbacks are looked up only when the sink and two loopbacks are loaded; after a move
  // that failed halfway both rates stay empty, which callers read as gone.
  for (std::size_t loopback = 0; loopback < 2 && m_modules.size() == 3; ++loopback) {
    const auto module = m_modules[loopback + 1];
    auto found = std::find_if(answer.rates.begin(), answer.rates.end(),
                              [module](const auto& rate) { return rate.first == module; });
    if (found != answer.rates.end()) rates[loopback] = found->second;
  }
  m_rates.emplace(changes, rates);
  return rates;
}

core::Result<bool> PulseMix::loopbacks_playing() {
  const auto rates = QV_TRY(loopback_rates());
  return rates[0].has_value() && rates[1].has_value();
}

core::Status PulseMix::look_at_loopbacks(const std::function<void(Settling&, std::uint32_t)>& look) {
  const auto rates = QV_TRY(loopback_rates());
  for (std::size_t loopback = 0; loopback < 2; ++loopback) {
    if (!rates[loopback]) return core::fail("PulseAudio: a loopback of the mix is gone");
    auto& settling = m_settling[loopback];
    // Stays true once set, until load_loopbacks starts anew. It is set before `look` runs, so a
    // rate off 48000 counts in the same look, and looks made by carrying() count for settled() as
    // well.
    settling.corrected = settling.corrected || *rates[loopback] != kRate;
    look(settling, *rates[loopback]);
  }
  return core::ok();
}

core::Result<bool> PulseMix::carrying() {
  bool all = true;
  QV_TRY(look_at_loopbacks([&all](Settling& settling, std::uint32_t) { all = all && settling.corrected; }));
  return all;
}

core::Result<bool> PulseMix::settled() {
  bool all = true;
  QV_TRY(look_at_loopbacks([&all](Settling& settling, std::uint32_t rate) {
    // The smaller is taken from the larger because the rates are unsigned and a negative
    // difference would wrap around.
    const auto deviation = rate > kRate ? rate - kRate : kRate - rate;
    // The tolerance is 48000 / 1000 = 48, so 47952 to 48048 is steady. Rates of 48200, 48030,
    // 48010 and 47990 give 0, 1, 2 and 3 steady looks, and the loopback is settled at the fourth.
    // A loopback that has only ever shown 48000 stays at 0.
    settling.steady_looks = settling.corrected && deviation <= kSettledDeviation ? settling.steady_looks + 1 : 0;
    all = all && settling.steady_looks >= kSettledLooks;
  }));
  return all;
}

// Goes from the last module to the first, so the sink goes after its loopbacks. A failure is
// logged and the rest are still unloaded; the list is emptied either way, so a second call does
// nothing.
void PulseMix::unload_locked() {
  for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module) {
    if (auto unloaded = unload_module(*m_connection, *module); !unloaded) {
      core::log::warn(kPulseMixLog, "mix module not unloaded", {{"reason", unloaded.error().message}});
    }
  }
  m_modules.clear();
  m_rates.reset();
}

PulseMix::~PulseMix() {
  PulseConnection::Lock lock(*m_connection);
  unload_locked();
}

}  // namespace quorvil::platform::audio::linux_pulse
