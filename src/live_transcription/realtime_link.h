// Live transcription as the capture pipeline sees it: one connection attempt at a time, and
// the session spawned over the connection with the live transcript queue it feeds.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/live_link.h"
#include "live_transcription/live_asr_session.h"

namespace quorvil::live_transcription {

class RealtimeConnection : public capture::LiveConnection {
 public:
  explicit RealtimeConnection(std::shared_ptr<LiveAsrSocket> socket) : m_socket(std::move(socket)) {}
  std::shared_ptr<LiveAsrSocket> take() { return std::move(m_socket); }

 private:
  std::shared_ptr<LiveAsrSocket> m_socket;
};

class RealtimeLink : public capture::LiveTranscriptionLink {
 public:
  RealtimeLink(LiveAsrConnector connector, std::uint32_t sample_rate, LiveAsrTiming timing = {})
      : m_connector(std::move(connector)), m_sample_rate(sample_rate), m_timing(timing) {}

  core::Task<capture::PipelineResult<std::unique_ptr<capture::LiveConnection>>> connect() override;
  capture::LiveSessionStarted start_session(std::unique_ptr<capture::LiveConnection> connection,
                                            capture::LiveSessionContext context) override;

 private:
  LiveAsrConnector m_connector;
  std::uint32_t m_sample_rate;
  LiveAsrTiming m_timing;
};

}  // namespace quorvil::live_transcription
