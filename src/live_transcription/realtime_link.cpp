/*
 * Joins the capture pipeline to the live transcription session. connect makes one attempt and
 * wraps the socket; start_session takes that socket out again, creates the transcript queue, and
 * spawns the session with the sending end while the pipeline gets the receiving end and the task.
 */
#include "live_transcription/realtime_link.h"

#include "core/join_handle.h"

namespace quorvil::live_transcription {

core::Task<capture::PipelineResult<std::unique_ptr<capture::LiveConnection>>> RealtimeLink::connect() {
  auto connected = co_await m_connector();
  auto socket = QV_CO_TRY(std::move(connected));
  co_return std::make_unique<RealtimeConnection>(std::move(socket));
}

capture::LiveSessionStarted RealtimeLink::start_session(std::unique_ptr<capture::LiveConnection> connection,
                                                        capture::LiveSessionContext context) {
  auto [sender, receiver] = make_live_transcript_queue(capture::kLiveTranscriptCapacity);
  LiveAsrSessionInputs inputs;
  if (auto* realtime = dynamic_cast<RealtimeConnection*>(connection.get())) inputs.socket = realtime->take();
  inputs.connect = m_connector;
  inputs.sample_rate = m_sample_rate;
  inputs.audio = std::move(context.audio);
  inputs.updates = std::move(sender);
  inputs.active = std::move(context.active);
  inputs.last_update = std::move(context.last_update);
  inputs.timing = m_timing;
  // The lambda captures nothing and takes the inputs by value, so they live in the coroutine's own
  // frame. A capture would dangle, because the closure is gone once start_session returns.
  auto body = [](LiveAsrSessionInputs in) -> core::Task<void> {
    auto reason = co_await run_live_asr_session(std::move(in));
    (void)reason;  // the session logs its own exit line
  };
  capture::LiveSessionStarted started;
  started.task = core::JoinHandle<void>::spawn(body(std::move(inputs)));
  started.transcripts = std::move(receiver);
  return started;
}

}  // namespace quorvil::live_transcription
