// The realtime connection as the live session uses it: bounded sends, one received message
// at a time, and a close without a status code. The websocket client implements it; tests
// drive the session through their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/audio_pipeline_error.h"
#include "core/runtime.h"

namespace quorvil::live_transcription {

inline constexpr std::chrono::seconds kSendTimeout{3};

struct SocketMessage {
  enum class Kind { Text, Close, End, Error, Other };
  Kind kind = Kind::Other;
  std::string text;                    // the text frame, or the read error
  std::optional<std::uint16_t> code;   // of a close frame, when it carries one
};

enum class SendOutcome { Sent, Failed, TimedOut };

class LiveAsrSocket {
 public:
  virtual ~LiveAsrSocket() = default;
  // One text message, flushed, within `limit`. `error` receives the failure text.
  virtual core::Task<SendOutcome> send_text(std::string text, std::chrono::milliseconds limit, std::string& error) = 0;
  virtual core::Task<SocketMessage> receive() = 0;
  // A close handshake that carries no status code, within `limit`; the outcome is ignored.
  virtual core::Task<void> close(std::chrono::milliseconds limit) = 0;
};

// Opens one connection (the token request included, where the configuration needs one).
using LiveAsrConnector = std::function<core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>>()>;

// Sends one message with the 3-second bound and logs a failure; true when sent.
core::Task<bool> send_live_asr_message(LiveAsrSocket& socket, std::string text);

}  // namespace quorvil::live_transcription
