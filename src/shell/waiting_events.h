// Events that a hidden window's page need not take at once: the live lines of a meeting, say,
// several a second for a chat window nobody sees while the person records from the widget.
// Each event sent to a page wakes its web process, which then runs its scripts and frees their
// memory: for the live lines alone about a third of a percent of a core, more than the
// widget's clock. They wait, in order, until the window is shown or another event goes to its
// page, which then takes them first, as it would have.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quorvil::shell {

struct WaitingEventRule {
  std::string event;
  // Whether `next` makes the waiting `before` pointless, the page only replacing it (a partial
  // line by the next one): that one is dropped, so that a window hidden through a long meeting
  // holds its lines, not every partial of them.
  std::function<bool(const core::Json& before, const core::Json& next)> replaces;
};

struct HeldEvent {
  std::string event;
  std::string text;  // the payload as the page takes it
};

// The events held for each window (by label). Used from one thread.
class WaitingEvents {
 public:
  // What a window holds at most, in payload text (some 700 lines of a meeting): past it, its
  // page takes them at once, as it took every line before, so that what is held stays bounded
  // through a meeting of any length.
  static constexpr std::size_t kHeldBytesLimit = 256 * 1024;

  WaitingEvents() = default;
  explicit WaitingEvents(std::vector<WaitingEventRule> rules, std::size_t held_bytes_limit = kHeldBytesLimit)
      : m_rules(std::move(rules)), m_limit(held_bytes_limit) {}

  // Whether `event` may wait for a hidden window.
  bool may_wait(std::string_view event) const { return rule(event) != nullptr; }
  // Holds an event; the one held last is dropped when its rule says the new one replaces it
  // (the text is read for the rule as it is held, so that an event costs no parsed copy while
  // every window is shown). False when the window now holds more than the limit: its page is to
  // take them now.
  [[nodiscard]] bool hold(std::string_view label, HeldEvent held);
  // The events held for `label`, oldest first; they are no longer held.
  std::vector<HeldEvent> release(std::string_view label);
  // Drops what `label` holds: its page is gone or loads anew.
  void forget(std::string_view label) { m_held.erase(std::string(label)); }

 private:
  struct Held {
    std::vector<HeldEvent> events;
    std::optional<core::Json> last;  // the payload of the last event with a rule, for that rule
    std::size_t bytes = 0;
  };

  const WaitingEventRule* rule(std::string_view event) const;

  std::vector<WaitingEventRule> m_rules;
  std::size_t m_limit = kHeldBytesLimit;
  std::map<std::string, Held, std::less<>> m_held;
};

}  // namespace quorvil::shell
