// The event bridge: background work publishes typed events into one broadcast channel
// without holding the web views or waiting for them; one forwarding task emits each as its
// front-end event, in order. A consumer that falls behind loses the oldest events.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/broadcast.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/edited_files.h"
#include "storage/session_metadata.h"
#include "storage/transcript_line.h"
#include "todos/todo_events.h"

namespace quorvil::app {

namespace bridge {
struct SessionStateChanged {
  storage::SessionState state = storage::SessionState::Idle;
};
using TodoStatus = todos::TodoStatusChange;
struct TranscriptLineAdded {
  storage::TranscriptLine line;
  std::string session_id;
};
struct FileEdited {
  sessions::EditedFile file;
};
struct BackendError {
  std::string code;
  std::string message;
};
struct Progress {
  std::string stage;
  std::optional<std::string> message;
  float percent = 0;
};
// One event of the agent sidecar, already in its JSON form.
struct AgentEvent {
  std::string session_id;
  core::Json event;
};
}  // namespace bridge

using BridgeEvent = std::variant<bridge::SessionStateChanged, bridge::TodoStatus, bridge::TranscriptLineAdded,
                                 bridge::FileEdited, bridge::BackendError, bridge::Progress, bridge::AgentEvent>;

// The front-end event an event becomes, with its payload.
std::pair<std::string, core::Json> bridge_event_message(const BridgeEvent& event);

inline constexpr std::size_t kEventBridgeCapacity = 128;

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Never fails and never waits for the consumer.
  virtual void emit(BridgeEvent event) = 0;
};

class EventBridge final : public EventEmitter {
 public:
  EventBridge() : m_sender(kEventBridgeCapacity) {}
  void emit(BridgeEvent event) override { m_sender.send(std::move(event)); }
  // Sees only events published from now on.
  core::BroadcastReceiver<BridgeEvent> subscribe() { return m_sender.subscribe(); }
  void close() { m_sender.close(); }

 private:
  core::BroadcastSender<BridgeEvent> m_sender;
};

struct EventEmitterState {
  std::shared_ptr<EventEmitter> emitter;
};

// Forwards every event to every web view until the channel closes. Lag and emit failures
// are reported on standard error and do not stop it.
core::Task<void> run_event_bridge(host::AppHandle app, core::BroadcastReceiver<BridgeEvent> receiver);

// Also called directly by the chat and the meeting export.
core::Status emit_file_edited(const host::AppHandle& app, const sessions::EditedFile& file);

}  // namespace quorvil::app
