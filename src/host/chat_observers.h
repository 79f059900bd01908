// The "chat:event" payload every writer of chat events shares, and the UI self-check's chat
// observers: a process-wide registry, filled by the self-check, that records what the chat
// events of the runs it watches carried. Outside a UI self-check the registry is inactive and
// observing does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::host {

struct ChatEventPayload {
  std::string type;  // "token", "status", "final", "error"
  std::string run_id;
  std::string session_id;
  std::optional<std::string> state;
  std::optional<std::string> token;
  std::optional<std::string> full_content;
  std::optional<std::string> error;

  bool operator==(const ChatEventPayload&) const = default;
};

// Keys type, runId, sessionId, state, token, fullContent, error; absent ones left out.
core::Json chat_event_payload_json(const ChatEventPayload& payload);
// None without a string type, runId or sessionId, or with an optional key that is neither a
// string nor null; unknown keys are ignored.
std::optional<ChatEventPayload> read_chat_event_payload(const core::Json& value);

// The 100 markers "QUORVILUIREADY1" to "QUORVILUIREADY100" joined by single spaces.
std::string ui_ready_markers();

inline constexpr std::size_t kChatObserverTextLimit = 65536;

struct ChatObserver {
  std::string run_id;
  std::string session_id;
  int kind = 0;  // 0 ready markers, 2 recovered, 3 original, 4 any final content
  std::uint64_t tokens = 0;
  std::string text;
  std::uint64_t anomalies = 0;
  std::uint64_t finals = 0;
  bool final_matched = false;
  bool cancelled = false;
  // Shared with the observer's owner: one more for every "cancelled" event seen.
  std::shared_ptr<std::atomic<std::uint64_t>> cancellations;
  // Entry 0 in the single-observer mode: the last "final" acknowledged the import.
  bool import_acknowledged = false;
};

class ChatObserverRegistry {
 public:
  static ChatObserverRegistry& process();

  // Who is offered the events once the registry is active: only entry 0, or every observer.
  enum class Dispatch { FirstEntryOnly, AllObservers };

  // Makes the registry active, offering each event as `dispatch` says.
  void activate(Dispatch dispatch);
  // Inactive and empty.
  void reset();
  void put(int key, ChatObserver observer);
  std::optional<ChatObserver> get(int key) const;

  // Records one chat event in the observers it concerns; nothing while inactive.
  void observe(const ChatEventPayload& payload);

 private:
  mutable std::mutex m_mutex;
  bool m_active = false;
  bool m_dispatch_all = false;
  std::map<int, ChatObserver> m_observers;
};

// ChatObserverRegistry::process().observe(payload): called for every "chat:event" before it
// is emitted.
void observe_chat_event(const ChatEventPayload& payload);

}  // namespace quorvil::host
