// A realtime socket that accepts every send, ends at once when read and counts its closes.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "live_transcription/live_asr_socket.h"

namespace quorvil::testing {

class NullLiveSocket : public live_transcription::LiveAsrSocket {
 public:
  core::Task<live_transcription::SendOutcome> send_text(std::string, std::chrono::milliseconds, std::string&) override {
    co_return live_transcription::SendOutcome::Sent;
  }
  core::Task<live_transcription::SocketMessage> receive() override {
    co_return live_transcription::SocketMessage{live_transcription::SocketMessage::Kind::End, "", std::nullopt};
  }
  core::Task<void> close(std::chrono::milliseconds) override {
    ++*closes;
    co_return;
  }
  std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quorvil::testing
