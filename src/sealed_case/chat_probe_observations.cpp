// The chat turn's observations for the UI self-check: which messages reached a turn, in which
// order, under which run ids, with which attachments; and abort_chat's delivered cancels.
#include <algorithm>
#include <utility>

#include "host/native_import_selection.h"
#include "sealed_case/chat_observers.h"

namespace quorvil::sealed_case {
namespace {

// Fills in only the identity of the turn. The counters start at zero, in_flight starts true and
// cancellations stays null, which offer checks before it counts there.
ChatObserver fresh_observer(const host::ChatMessageSighting& message, int kind) {
  ChatObserver observer;
  observer.kind = kind;
  observer.run_id = message.run_id;
  observer.session_id = message.meeting_id;
  observer.client_message_id = message.client_message_id;
  return observer;
}

}  // namespace

// Replaces the whole state, counters and import case included, but leaves the observers and the
// active flag as they are.
void ChatObserverRegistry::set_check(ChatCheckState check) {
  std::lock_guard lock(m_mutex);
  m_check = std::move(check);
}

// Returns a copy made under the lock, so the caller holds a snapshot that later messages do not
// change.
ChatCheckState ChatObserverRegistry::check() const {
  std::lock_guard lock(m_mutex);
  return m_check;
}

// The old observer is moved out before its slot is overwritten, both under one lock, so no event
// can reach the emptied entry in between.
std::optional<ChatObserver> ChatObserverRegistry::record_chat_probe_observation(int step, ChatObserver observer) {
  std::lock_guard lock(m_mutex);
  std::optional<ChatObserver> before;
  if (auto it = m_observers.find(step); it != m_observers.end()) before = std::move(it->second);
  m_observers[step] = std::move(observer);
  return before;
}

// The public queries lock and then call a private helper that does not. Code already holding the
// mutex must use the helper, because std::mutex is not recursive and locking it again on the same
// thread is not allowed.
bool ChatObserverRegistry::has_chat_probe_observation(int step) const {
  std::lock_guard lock(m_mutex);
  return has_step(step);
}

bool ChatObserverRegistry::is_new_client_message_id(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  return is_new_id(id);
}

bool ChatObserverRegistry::is_single_budget_attachment(const std::vector<std::string>& paths) const {
  std::lock_guard lock(m_mutex);
  return single_budget_attachment(paths);
}

bool ChatObserverRegistry::has_step(int step) const { return m_observers.contains(step); }

bool ChatObserverRegistry::is_new_id(std::string_view id) const {
  if (id.empty()) return false;
  return std::ranges::none_of(m_observers, [id](const auto& entry) { return entry.second.client_message_id == id; });
}

bool ChatObserverRegistry::single_budget_attachment(const std::vector<std::string>& paths) const {
  if (paths.size() != 1) return false;
  // The comparison is on the exact path text, so another spelling of the same file, such as one
  // passing through "..", does not match.
  auto budget = m_check.check_root / "inputs" / std::string(kBudgetAttachmentName);
  return paths.front() == budget.string();
}

void ChatObserverRegistry::follow_check_stage(int stage, std::optional<std::int64_t> account) {
  std::lock_guard lock(m_mutex);
  m_check.probe_phase = stage;
  m_check.account = account;
}

// Shares the account field with follow_check_stage, so the later call of the two decides which
// account a message must match.
void ChatObserverRegistry::follow_import_case(std::optional<int> stage, std::optional<std::int64_t> account) {
  std::lock_guard lock(m_mutex);
  m_check.case_stage = stage;
  m_check.account = account;
}

std::optional<int> ChatObserverRegistry::observe_chat_message(const host::ChatMessageSighting& message,
                                                              std::optional<std::int64_t> active_account) {
  std::lock_guard lock(m_mutex);
  if (!m_active) return std::nullopt;
  if (m_dispatch_all) return observe_probe_message(message, active_account);
  if (!opens_import_case(message, active_account)) {
    ++m_check.outside_actions;
    return std::nullopt;
  }
  m_check.observed_meeting = message.meeting_id;
  m_check.observed_messages = 1;
  m_observers[0] = fresh_observer(message, 0);
  // opens_import_case has just confirmed that import_case holds a value. Setting opened makes it
  // refuse further messages until the check state is replaced.
  m_check.import_case->opened = true;
  m_check.import_case->awaiting_acknowledgement = true;
  m_check.import_case->started_at = std::chrono::steady_clock::now();
  return 0;
}

std::optional<int> ChatObserverRegistry::observe_probe_message(const host::ChatMessageSighting& message,
                                                               std::optional<std::int64_t> active_account) {
  // An absent active account is refused on its own, because two empty optionals compare equal and
  // would otherwise pass the account test.
  if (m_check.stop || !active_account || active_account != m_check.account || m_check.expected_messages.empty()) {
    return std::nullopt;
  }
  // The first expected text found in the message decides the step. If one text is contained in
  // another, the one earlier in the list wins.
  auto expected = std::ranges::find_if(m_check.expected_messages, [&message](const std::string& text) {
    return message.text.find(text) != std::string::npos;
  });
  if (expected == m_check.expected_messages.end()) return std::nullopt;
  auto step = static_cast<int>(expected - m_check.expected_messages.begin());
  // Guards the phase table below: a sixth expected text would give step 5, one past its last
  // index.
  if (step >= static_cast<int>(std::size(kProbeStepPhases))) return std::nullopt;
  if (m_check.observed_meeting && *m_check.observed_meeting != message.meeting_id) return std::nullopt;
  // A step is taken once and only at its own phase: step 2, for example, needs phase 3 and no
  // observer stored under key 2.
  if (has_step(step) || m_check.probe_phase != kProbeStepPhases[step]) return std::nullopt;
  if (message.client_message_id.empty() || !is_new_id(message.client_message_id)) return std::nullopt;
  // State changes only from here on, after the last refusal, so a rejected message leaves no
  // trace. The first accepted message also fixes the meeting for the later steps.
  m_check.observed_meeting = message.meeting_id;
  ++m_check.observed_messages;
  m_check.message_observed = true;
  if (step == 3) m_check.budget_attachment = single_budget_attachment(message.file_paths);
  // The step doubles as the observer's kind, which selects the final that offer expects: step 2
  // waits for the recovered marker, and step 4 accepts any final.
  m_observers[step] = fresh_observer(message, step);
  return step;
}

bool ChatObserverRegistry::opens_import_case(const host::ChatMessageSighting& message,
                                             std::optional<std::int64_t> active_account) const {
  // An unset case_stage also differs from 6 and is refused. import_case is tested before opened is
  // read through it.
  if (m_check.stop || m_check.case_stage != 6 || m_check.message_observed || !m_check.import_case ||
      m_check.import_case->opened) {
    return false;
  }
  if (!active_account || active_account != m_check.account) return false;
  if (message.text.find(m_check.import_case->opening_message) == std::string::npos) return false;
  if (message.file_paths.empty() || message.client_message_id.empty()) return false;
  return host::is_native_import_fixture_selection(m_check.check_root, message.file_paths, m_check.import_case->fixture_indices);
}

void ChatObserverRegistry::observe_delivered_cancel(std::string_view session_id,
                                                    const std::optional<std::string>& run_id) {
  std::lock_guard lock(m_mutex);
  if (!m_active) return;
  if (!m_dispatch_all) {
    ++m_check.outside_actions;
    return;
  }
  // Only a cancel for the observed meeting and for step 1's run counts. Without a run id the
  // meeting alone decides; with one, it must equal the run recorded at step 1.
  if (!m_check.observed_meeting || *m_check.observed_meeting != session_id) return;
  auto step = m_observers.find(1);
  if (step == m_observers.end() || (run_id && step->second.run_id != *run_id)) return;
  ++m_check.delivered_cancels;
  m_check.cancel_delivered = true;
}

}  // namespace quorvil::sealed_case
