#include "platform/audio/linux/pulse_sessions.h"

#include <fmt/format.h>

#include <unordered_set>

#include "platform/audio/linux/pulse_connection.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

struct StreamsAnswer {
  PulseConnection* connection = nullptr;
  StreamDirection direction = StreamDirection::Input;
  bool done = false;
  // The first fault; the listing goes on to its end but keeps nothing more.
  std::optional<std::string> error;
  std::unordered_set<std::uint32_t> seen;
  // Streams of both directions listed so far, those naming no process included.
  std::size_t* listed = nullptr;
  std::vector<ProcessAudioStream>* streams = nullptr;
};

void add_stream(StreamsAnswer& answer, std::uint32_t index, const pa_proplist* properties, bool corked) {
  if (answer.error) return;
  if (!answer.seen.insert(index).second) {
    answer.error = fmt::format("PulseAudio listed the audio stream {} twice", index);
    return;
  }
  if (++*answer.listed > kMaxAudioStreams) {
    answer.error = fmt::format("PulseAudio listed more than {} audio streams", kMaxAudioStreams);
    return;
  }
  auto process = read_stream_process(properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr,
                                     properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr);
  if (!process) {
    answer.error = process.error().message;
    return;
  }
  if (!*process) return;
  answer.streams->push_back({answer.direction, index, (*process)->pid, std::move((*process)->binary), !corked});
}

// The answer to one list query: a pa_source_output_info or a pa_sink_input_info at a time.
template <class Info>
void on_stream(pa_context*, const Info* info, int eol, void* userdata) {
  auto* answer = static_cast<StreamsAnswer*>(userdata);
  if (eol != 0 || info == nullptr) {
    if (eol < 0 && !answer->error) {
      answer->error = answer->direction == StreamDirection::Input ? "PulseAudio did not list its recording streams"
                                                                   : "PulseAudio did not list its playing streams";
    }
    answer->done = true;
    // The waiting thread wakes once a listing, not once a stream.
    answer->connection->signal();
  } else {
    add_stream(*answer, info->index, info->proplist, info->corked != 0);
  }
}

class PulseSessionSource : public AudioSessionSource {
 public:
  core::Result<std::vector<ProcessAudioStream>> streams() override {
    if (!m_connection) m_connection = std::make_unique<PulseConnection>();
    PulseConnection::Lock lock(*m_connection);
    auto* context = QV_TRY(m_connection->context());
    std::vector<ProcessAudioStream> streams;
    std::size_t listed = 0;
    // Source outputs and sink inputs count their indexes apart: one seen-set for each.
    StreamsAnswer inputs{m_connection.get(), StreamDirection::Input, false, std::nullopt, {}, &listed, &streams};
    StreamsAnswer outputs{m_connection.get(), StreamDirection::Output, false, std::nullopt, {}, &listed, &streams};
    // Both questions go out at once; both are awaited (or cancelled) before the answers go
    // out of scope, so no callback outlives them.
    auto* recording = pa_context_get_source_output_info_list(context, on_stream<pa_source_output_info>, &inputs);
    auto* playing = pa_context_get_sink_input_info_list(context, on_stream<pa_sink_input_info>, &outputs);
    auto recording_listed = await(recording, inputs);
    auto playing_listed = await(playing, outputs);
    QV_TRY(recording_listed);
    QV_TRY(playing_listed);
    return streams;
  }

 private:
  core::Status await(pa_operation* op, StreamsAnswer& answer) {
    QV_TRY(m_connection->await_answer(op, answer.done));
    if (answer.error) return core::fail(*answer.error);
    return core::ok();
  }

  std::unique_ptr<PulseConnection> m_connection;
};

}  // namespace

std::unique_ptr<AudioSessionSource> make_pulse_session_source() { return std::make_unique<PulseSessionSource>(); }

}  // namespace quorvil::platform::audio::linux_pulse
