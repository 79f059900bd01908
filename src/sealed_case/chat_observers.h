// The UI self-check's chat observers: a process-wide registry, filled by the self-check, that
// records which chat messages reached a turn (one observer a step) and what the chat events of
// those runs carried. Outside a UI self-check the registry is inactive and observing does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat_event_payload.h"
#include "host/check_seam.h"

namespace quorvil::sealed_case {

// The 100 markers "QUORVILUIREADY001" to "QUORVILUIREADY100" joined by single spaces.
std::string ui_ready_markers();

inline constexpr std::size_t kChatObserverTextLimit = 65536;

struct ChatObserver {
  std::string run_id;
  std::string session_id;
  std::string client_message_id;  // the front end's id of the observed message
  int kind = 0;  // 0 ready markers, 2 recovered, 3 original, 4 any final content
  std::uint64_t tokens = 0;
  std::string text;
  std::uint64_t anomalies = 0;
  std::uint64_t finals = 0;
  bool final_matched = false;
  bool cancelled = false;
  // "cancelled" events seen in this turn.
  std::uint64_t cancelled_events = 0;
  // From the message that opened the turn to its last event (a "final" or an "error").
  bool in_flight = true;
  // Shared with the observer's owner: one more for every "cancelled" event seen.
  std::shared_ptr<std::atomic<std::uint64_t>> cancellations;
  // Entry 0 in the single-observer mode: the last "final" acknowledged the import.
  bool import_acknowledged = false;
};

// What the check holds beside its observers: how the chat turn decides whether a message is
// one the check waits for, and what it counted.
struct ChatCheckState {
  // The native-import case: a message that opens it, and what it saw.
  struct ImportCase {
    std::string opening_message;
    std::vector<std::size_t> fixture_indices;  // the native inputs a message must carry
    bool opened = false;
    bool awaiting_acknowledgement = false;
    std::optional<std::chrono::steady_clock::time_point> started_at;
  };

  bool stop = false;
  std::optional<std::int64_t> account;  // the account the check runs under
  std::filesystem::path check_root;
  // The chat probe: the text each step's message contains, and the phase it has reached.
  std::vector<std::string> expected_messages;
  int probe_phase = 0;
  // The case the check runs outside the chat probe, by its stage (6 waits for the import's
  // chat message).
  std::optional<int> case_stage;
  std::optional<ImportCase> import_case;
  std::optional<std::string> observed_meeting;
  std::uint64_t observed_messages = 0;
  bool message_observed = false;
  bool budget_attachment = false;
  std::uint64_t delivered_cancels = 0;
  bool cancel_delivered = false;
  std::uint64_t outside_actions = 0;  // chat actions outside the chat probe
};

// The phase the probe must stand at for each of its five steps.
inline constexpr int kProbeStepPhases[] = {0, 1, 3, 5, 6};
// The name of the one file step 3 attaches, under the check root's "inputs" folder.
inline constexpr std::string_view kBudgetAttachmentName = "UI attachment 预算.txt";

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
  void observe(const host::ChatEventPayload& payload);

  // The check's state (tests and the self-check set it up).
  void set_check(ChatCheckState check);
  ChatCheckState check() const;

  // The step table: inserts or replaces, answering what the step held before.
  std::optional<ChatObserver> record_chat_probe_observation(int step, ChatObserver observer);
  bool has_chat_probe_observation(int step) const;
  // False for an empty id; otherwise true when no observer carries it.
  bool is_new_client_message_id(std::string_view id) const;
  // True for exactly one path equal to the check root / "inputs" / the budget file.
  bool is_single_budget_attachment(const std::vector<std::string>& paths) const;

  // The phase and the account a probe step must meet: the chat check's stage and the account it
  // recorded.
  void follow_check_stage(int stage, std::optional<std::int64_t> account);
  // The stage the native-import case stands at (none while no message may open it) and the
  // account it recorded.
  void follow_import_case(std::optional<int> stage, std::optional<std::int64_t> account);

  // The chat turn's report of a message, with the account active at that moment: recorded as
  // a probe step (its step is the answer), as the opening of the native-import case (answered
  // 0, its entry), or counted as a chat action. Nothing while inactive; the turn goes on
  // whatever happens here.
  std::optional<int> observe_chat_message(const host::ChatMessageSighting& message,
                                          std::optional<std::int64_t> active_account);
  // abort_chat delivered a cancel to the meeting's turn.
  void observe_delivered_cancel(std::string_view session_id, const std::optional<std::string>& run_id);

 private:
  bool has_step(int step) const;
  bool is_new_id(std::string_view id) const;
  bool single_budget_attachment(const std::vector<std::string>& paths) const;
  std::optional<int> observe_probe_message(const host::ChatMessageSighting& message,
                                           std::optional<std::int64_t> active_account);
  bool opens_import_case(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account) const;

  mutable std::mutex m_mutex;
  bool m_active = false;
  bool m_dispatch_all = false;
  std::map<int, ChatObserver> m_observers;
  ChatCheckState m_check;
};

// ChatObserverRegistry::process().observe(payload): called for every "chat:event" before it
// is emitted.
void observe_chat_event(const host::ChatEventPayload& payload);

}  // namespace quorvil::sealed_case
