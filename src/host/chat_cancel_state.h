// The registry of running chat turns: at most one entry per meeting, carrying the turn's run
// id and the sending side of its cancel signal. A turn holds its entry through a
// ChatRunRegistration, which removes it on every way out of the turn (a dropped task
// included), and only while the entry still carries the turn's run id. Meeting detection
// counts the user as busy while any entry exists.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/one_shot.h"

namespace quorvil::host {

class ChatRunRegistration;

class ChatCancelState {
 public:
  struct Entry {
    std::string run_id;
    core::OneShotSender cancel;
  };

  // Inserts the run's entry, replacing the meeting's earlier one: that entry is dropped,
  // which ends the earlier turn's wait. The registration keeps the receiving side.
  ChatRunRegistration register_run(std::string session_id, std::string run_id);
  // Removes the meeting's entry whichever run it carries (abort_chat).
  std::optional<Entry> take(std::string_view session_id);
  // Removes the meeting's entry only while it carries `run_id`; true when it did.
  bool release(std::string_view session_id, std::string_view run_id);
  // The run id of the meeting's entry, if any.
  std::optional<std::string> running_run(std::string_view session_id) const;
  bool any_running() const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Entry, std::less<>> m_entries;
};

// A turn's hold on its entry; the move leaves nothing to release behind.
class ChatRunRegistration {
 public:
  ChatRunRegistration(ChatCancelState& state, std::string session_id, std::string run_id,
                      core::OneShotReceiver cancelled)
      : m_state(&state),
        m_session_id(std::move(session_id)),
        m_run_id(std::move(run_id)),
        m_cancelled(std::move(cancelled)) {}
  ChatRunRegistration(ChatRunRegistration&& other) noexcept
      : m_state(std::exchange(other.m_state, nullptr)),
        m_session_id(std::move(other.m_session_id)),
        m_run_id(std::move(other.m_run_id)),
        m_cancelled(std::move(other.m_cancelled)) {}
  ChatRunRegistration& operator=(ChatRunRegistration&&) = delete;
  ChatRunRegistration(const ChatRunRegistration&) = delete;
  ChatRunRegistration& operator=(const ChatRunRegistration&) = delete;
  ~ChatRunRegistration() { release(); }

  const std::string& run_id() const { return m_run_id; }
  // Ends when abort_chat signalled the run or a newer run of the meeting replaced its entry.
  const core::OneShotReceiver& cancelled() const { return m_cancelled; }
  // Removes the entry now (only while it is still this run's); later calls do nothing.
  void release() {
    if (auto* state = std::exchange(m_state, nullptr)) state->release(m_session_id, m_run_id);
  }

 private:
  ChatCancelState* m_state;
  std::string m_session_id;
  std::string m_run_id;
  core::OneShotReceiver m_cancelled;
};

}  // namespace quorvil::host
