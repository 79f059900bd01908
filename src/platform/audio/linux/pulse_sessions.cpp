#include "platform/audio/linux/pulse_sessions.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "platform/audio/linux/pulse_connection.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

// What the source knows of one stream of the server: the stream when it names a process,
// nothing when it names none (the server's own streams), or why its properties were refused.
struct KeptStream {
  std::optional<ProcessAudioStream> stream;
  std::optional<std::string> fault;
  bool operator==(const KeptStream&) const = default;
};

// Source outputs and sink inputs count their indexes apart.
using StreamKey = std::pair<StreamDirection, std::uint32_t>;
using KeptStreams = std::map<StreamKey, KeptStream>;

// True when the stream is new or a listing would now say otherwise of it.
bool keep(KeptStreams& kept, StreamDirection direction, std::uint32_t index, const pa_proplist* properties,
          bool corked) {
  auto process = read_stream_process(properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr,
                                     properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr);
  KeptStream entry;
  if (!process) {
    entry.fault = process.error().message;
  } else if (*process) {
    entry.stream = ProcessAudioStream{direction, index, (*process)->pid, std::move((*process)->binary), !corked};
  }
  auto [kept_entry, added] = kept.try_emplace({direction, index});
  if (!added && kept_entry->second == entry) return false;
  kept_entry->second = std::move(entry);
  return true;
}

template <class Info>
constexpr StreamDirection direction_of() {
  return std::is_same_v<Info, pa_source_output_info> ? StreamDirection::Input : StreamDirection::Output;
}

struct ListingAnswer {
  PulseConnection* connection = nullptr;
  KeptStreams* kept = nullptr;
  bool done = false;
  // The first fault; the listing goes on to its end but keeps nothing more.
  std::optional<std::string> error;
  std::unordered_set<std::uint32_t> seen;
  // Streams of both directions listed so far, those naming no process included.
  std::size_t* listed = nullptr;
};

// The answer to one list query: a pa_source_output_info or a pa_sink_input_info at a time.
template <class Info>
void on_listed(pa_context*, const Info* info, int eol, void* userdata) {
  auto* answer = static_cast<ListingAnswer*>(userdata);
  constexpr auto direction = direction_of<Info>();
  if (eol != 0 || info == nullptr) {
    if (eol < 0 && !answer->error) {
      answer->error = direction == StreamDirection::Input ? "PulseAudio did not list its recording streams"
                                                          : "PulseAudio did not list its playing streams";
    }
    answer->done = true;
    // The waiting thread wakes once a listing, not once a stream.
    answer->connection->signal();
    return;
  }
  if (answer->error) return;
  if (!answer->seen.insert(info->index).second) {
    answer->error = fmt::format("PulseAudio listed the audio stream {} twice", info->index);
  } else if (++*answer->listed > kMaxAudioStreams) {
    answer->error = fmt::format("PulseAudio listed more than {} audio streams", kMaxAudioStreams);
  } else {
    keep(*answer->kept, direction, info->index, info->proplist, info->corked != 0);
  }
}

// Lists the server's streams once and then keeps the list current from the server's events:
// a new or changed stream is asked for again, a removed one is dropped. A listing reads the
// kept list and asks the server nothing; after a reconnection the list is filled anew. The
// follower is told once the kept list answers otherwise (a stream asked for again that is
// as it was tells nothing), or can no longer be trusted: the connection was lost, or a
// question about a stream could not be asked or was refused.
class PulseSessionSource : public AudioSessionSource {
 public:
  bool follow_changes(std::function<void()> changed) override {
    m_changed = std::move(changed);
    return true;
  }

  ~PulseSessionSource() override {
    // The loop stops before the kept list goes: no event or answer arrives afterwards.
    m_connection.reset();
  }

  core::Result<std::vector<ProcessAudioStream>> streams() override {
    if (!m_connection) {
      m_connection = std::make_unique<PulseConnection>();
      PulseConnection::Lock lock(*m_connection);
      m_connection->watch_streams([this](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index) {
        on_event(context, type, index);
      });
      m_connection->watch_loss([this] { tell(); });
    }
    PulseConnection::Lock lock(*m_connection);
    auto* context = QV_TRY(m_connection->context());
    if (m_filled != m_connection->connections()) QV_TRY(fill(context));
    if (m_kept.size() > kMaxAudioStreams) {
      return core::fail(fmt::format("PulseAudio listed more than {} audio streams", kMaxAudioStreams));
    }
    std::vector<ProcessAudioStream> streams;
    streams.reserve(m_kept.size());
    for (const auto& [key, entry] : m_kept) {
      if (entry.fault) return core::fail(*entry.fault);
      if (entry.stream) streams.push_back(*entry.stream);
    }
    return streams;
  }

 private:
  // The whole list, once a connection. The events of the connection are already subscribed
  // to: one that comes before the listing's answer is contained in it, and one after it
  // corrects it.
  core::Status fill(pa_context* context) {
    m_kept.clear();
    m_filled = 0;
    std::size_t listed = 0;
    ListingAnswer inputs{m_connection.get(), &m_kept, false, std::nullopt, {}, &listed};
    ListingAnswer outputs{m_connection.get(), &m_kept, false, std::nullopt, {}, &listed};
    // Both questions go out at once; both are awaited (or cancelled) before the answers go
    // out of scope, so no callback outlives them.
    auto* recording = pa_context_get_source_output_info_list(context, on_listed<pa_source_output_info>, &inputs);
    auto* playing = pa_context_get_sink_input_info_list(context, on_listed<pa_sink_input_info>, &outputs);
    auto recording_listed = await(recording, inputs);
    auto playing_listed = await(playing, outputs);
    if (!recording_listed || !playing_listed) {
      m_kept.clear();
      return recording_listed ? playing_listed : recording_listed;
    }
    m_filled = m_connection->connections();
    return core::ok();
  }

  core::Status await(pa_operation* op, ListingAnswer& answer) {
    QV_TRY(m_connection->await_answer(op, answer.done));
    if (answer.error) return core::fail(*answer.error);
    return core::ok();
  }

  // Loop thread, lock held.
  void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto direction =
        facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT ? StreamDirection::Input : StreamDirection::Output;
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
      if (m_kept.erase({direction, index}) > 0) tell();
      return;
    }
    auto* op = direction == StreamDirection::Input
                   ? pa_context_get_source_output_info(context, index, on_asked<pa_source_output_info>, this)
                   : pa_context_get_sink_input_info(context, index, on_asked<pa_sink_input_info>, this);
    // Without the answer the list would no longer be exact: the next listing fills it anew.
    if (op == nullptr) {
      m_filled = 0;
      tell();
    } else {
      pa_operation_unref(op);
    }
  }

  // Loop thread, lock held.
  void tell() {
    if (m_changed) m_changed();
  }

  // The answer about one new or changed stream. A stream removed meanwhile is unknown to
  // the server; its removal is on its way.
  template <class Info>
  static void on_asked(pa_context* context, const Info* info, int eol, void* self) {
    auto* source = static_cast<PulseSessionSource*>(self);
    if (info != nullptr && eol == 0) {
      if (keep(source->m_kept, direction_of<Info>(), info->index, info->proplist, info->corked != 0)) source->tell();
    } else if (eol < 0 && pa_context_errno(context) != PA_ERR_NOENTITY) {
      source->m_filled = 0;
      source->tell();
    }
  }

  KeptStreams m_kept;
  std::function<void()> m_changed;
  // The connection whose events keep the list current; 0 while the list is not exact.
  std::uint64_t m_filled = 0;
  std::unique_ptr<PulseConnection> m_connection;
};

}  // namespace

std::unique_ptr<AudioSessionSource> make_pulse_session_source() { return std::make_unique<PulseSessionSource>(); }

std::function<bool()> make_sound_server_probe() {
  auto connection = std::make_shared<PulseConnection>();
  return [connection] {
    PulseConnection::Lock lock(*connection);
    return connection->context().has_value();
  };
}

}  // namespace quorvil::platform::audio::linux_pulse
