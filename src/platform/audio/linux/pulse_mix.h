// The modules of a "mix" recording on one clock: a null sink of two channels, private to
// this run of the program, and two loopbacks into it, the default source into its left
// channel and the default sink's monitor into its right. Recording that sink's monitor gives
// both inputs in one stream, so their blocks arrive together and their times agree.
//
// The modules are named for the user and the process ("quorvil_mix_u<uid>_p<pid>"), so the
// program knows its own among everyone else's: it unloads them when the recording ends and,
// at a start, unloads those an earlier run of this user's program left behind when it was
// killed, never a running one's nor another user's. The user's default source and sink are
// never changed.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/audio/linux/pulse_connection.h"

namespace quorvil::platform::audio::linux_pulse {

// A module of the server as it lists it.
struct ModuleFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string argument;
};

// Whether the sink, or the source that is its monitor, is a mix of this program (any run's, any
// user's).
bool is_mix_sink(std::string_view sink);

// The run of this user's program a module belongs to; nullopt for anyone else's module.
std::optional<pid_t> mix_module_owner(const ModuleFacts& module, uid_t user);

class PulseMix {
 public:
  // What the loopbacks hold between their source and the mix. Each loopback keeps its own
  // latency on target, and the two inputs agree as closely at 30 ms as at 200 ms once they
  // settled; 30 ms has run dry on a loaded machine. The mix's sink plays a third of it at a
  // time, which sets how often its monitor reaches the recording: at 150 ms about every 50 ms
  // instead of every 33 ms at 100 ms, a third fewer wake-ups of the capture thread and of
  // the processing behind it for 50 ms more delay. It is also their most: a loopback that ran
  // dry a few times would otherwise raise its own target by 5 ms, and its input would stay
  // that far behind the other's.
  static constexpr std::chrono::milliseconds kLatency{150};

  struct Setup {
    std::string source;  // the default source, into the left channel
    std::string sink;    // the default sink, whose monitor goes into the right channel
    std::chrono::milliseconds latency = kLatency;
  };

  // Loads the sink and the loopbacks. On any failure whatever was loaded is unloaded again,
  // the defaults are as they were, and the error says why: the caller records the two
  // inputs apart instead.
  static core::Result<std::unique_ptr<PulseMix>> load(std::shared_ptr<PulseConnection> connection, Setup setup);
  // Unloads the loopbacks, then the sink.
  ~PulseMix();
  PulseMix(const PulseMix&) = delete;
  PulseMix& operator=(const PulseMix&) = delete;

  // The source to record as two channels: the sink's monitor.
  const std::string& monitor() const { return m_monitor; }
  const std::string& sink() const { return m_sink; }
  std::chrono::milliseconds latency() const { return m_latency; }

  // With the connection's lock held: replaces the loopbacks by two from `source` and from
  // `sink`'s monitor, into the same sink, which are not settled until they settle anew. On a
  // failure the mix may be left with one loopback or none, and the error says why.
  core::Status move_inputs(const std::string& source, const std::string& sink);

  // With the connection's lock held: asks the server how the loopbacks play and answers
  // true while both have settled on their latency, which they reach by playing slower or
  // faster than their rate. A loopback has settled once it was seen correcting (its rate
  // moved off the nominal one) and then played within kSettledDeviation of the nominal rate
  // at kSettledLooks looks in a row, and is no longer settled from a look where it corrects
  // again (a stalled server put its input behind); meanwhile its input is an unknown part of
  // the latency apart from the other's. Called about once a second.
  core::Result<bool> settled();
  // With the connection's lock held: true once both loopbacks were seen correcting their rate.
  // A freshly loaded loopback keeps only the newest of what its input hears until its sink
  // plays it, then trims its queue once to its latency; its first correction (about a second
  // after it was loaded) comes once it plays, and from then on what its input hears reaches
  // the sink whole. An error when a loopback is gone.
  core::Result<bool> carrying();
  // With the connection's lock held: whether both loopbacks still play into the sink (a
  // loopback ends itself when its input's device goes away).
  core::Result<bool> loopbacks_playing();

  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kSettledDeviation = kRate / 1000;
  static constexpr int kSettledLooks = 3;

  // With the connection's lock held.
  static core::Result<std::vector<ModuleFacts>> modules(PulseConnection& connection);
  // Unloads the modules of runs of this user's program that no longer run; how many.
  static core::Result<std::size_t> unload_leftovers(PulseConnection& connection);

 private:
  explicit PulseMix(std::shared_ptr<PulseConnection> connection) : m_connection(std::move(connection)) {}
  // What the two loopbacks record: the source itself and the sink's monitor.
  struct Inputs {
    std::string source;
    std::string monitor;
  };
  core::Result<Inputs> inputs_of(const Setup& setup);
  core::Status load_loopbacks(const Inputs& inputs, std::chrono::milliseconds latency);
  core::Status load_locked(const Setup& setup);
  // The rate each loopback plays at now, by loopback; none for one that is gone. Asked of the
  // server only when a sink input changed since the last answer (a loopback's correction of its
  // rate and its end are such changes); otherwise that answer still holds.
  using LoopbackRates = std::array<std::optional<std::uint32_t>, 2>;
  core::Result<LoopbackRates> loopback_rates();
  struct Settling {
    bool corrected = false;
    int steady_looks = 0;
  };
  // Asks the rate each loopback plays at now and marks a loopback corrected once its rate has
  // moved off kRate; `look` then sees that loopback's settling and rate, the loopbacks in
  // turn. An error when a loopback is gone.
  core::Status look_at_loopbacks(const std::function<void(Settling&, std::uint32_t rate)>& look);
  void unload_locked();

  std::shared_ptr<PulseConnection> m_connection;
  // The last answer of loopback_rates and the sink inputs' changes it was asked at.
  std::optional<std::pair<PulseConnection::Changes, LoopbackRates>> m_rates;
  std::string m_sink;
  std::string m_monitor;
  std::chrono::milliseconds m_latency = kLatency;
  // The sink's module first, then the loopbacks'.
  std::vector<std::uint32_t> m_modules;
  Settling m_settling[2];
};

}  // namespace quorvil::platform::audio::linux_pulse
