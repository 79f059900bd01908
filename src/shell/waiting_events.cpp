/*
 * Queues events per window label until release, keeping a byte count that tells the caller when to
 * flush.
 */
#include "shell/waiting_events.h"

#include <algorithm>

namespace quorvil::shell {

const WaitingEventRule* WaitingEvents::rule(std::string_view event) const {
  auto found = std::ranges::find(m_rules, event, &WaitingEventRule::event);
  return found == m_rules.end() ? nullptr : &*found;
}

bool WaitingEvents::hold(std::string_view label, HeldEvent held) {
  const WaitingEventRule* held_rule = rule(held.event);
  auto& queue = m_held[std::string(label)];
  if (held_rule && held_rule->replaces) {
    auto next = core::parse_json(held.text);
    std::optional<core::Json> payload = next ? std::optional(std::move(*next)) : std::nullopt;
    // Only the newest entry can be dropped: an event of another name in between keeps both, in
    // order.
    if (payload && queue.last && !queue.events.empty() && queue.events.back().event == held.event &&
        held_rule->replaces(*queue.last, *payload)) {
      queue.bytes -= queue.events.back().text.size();
      queue.events.pop_back();
    }
    // Text that does not parse clears this, so the next event has nothing to replace.
    queue.last = std::move(payload);
  }
  queue.bytes += held.text.size();
  queue.events.push_back(std::move(held));
  // The event stays queued even when this is false; exactly the limit still passes.
  return queue.bytes <= m_limit;
}

std::vector<HeldEvent> WaitingEvents::release(std::string_view label) {
  auto found = m_held.find(label);
  if (found == m_held.end()) return {};
  auto held = std::move(found->second.events);
  m_held.erase(found);
  return held;
}

}  // namespace quorvil::shell
