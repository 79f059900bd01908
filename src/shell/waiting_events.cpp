#include "shell/waiting_events.h"

#include <algorithm>

namespace quorvil::shell {

const WaitingEventRule* WaitingEvents::rule(std::string_view event) const {
  auto found = std::ranges::find(m_rules, event, &WaitingEventRule::event);
  return found == m_rules.end() ? nullptr : &*found;
}

void WaitingEvents::hold(std::string_view label, HeldEvent held) {
  const WaitingEventRule* held_rule = rule(held.event);
  auto& queue = m_held[std::string(label)];
  if (held_rule && held_rule->replaces && !queue.empty() && queue.back().event == held.event &&
      held_rule->replaces(queue.back().payload, held.payload)) {
    queue.back() = std::move(held);
  } else {
    queue.push_back(std::move(held));
  }
}

std::vector<HeldEvent> WaitingEvents::release(std::string_view label) {
  auto found = m_held.find(label);
  if (found == m_held.end()) return {};
  auto held = std::move(found->second);
  m_held.erase(found);
  return held;
}

}  // namespace quorvil::shell
