// The one answer a callback owes to a task that waits in a completion slot: what the callback
// gives, or, when it is dropped without answering (a main-thread step never run, a launch never
// reported), the waiting side's text for a closed channel.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/completion_slot.h"
#include "core/error.h"

namespace quorvil::handoff {

template <class T>
class SlotAnswer {
 public:
  SlotAnswer(std::shared_ptr<core::CompletionSlot<T>> slot, std::string_view closed)
      : m_slot(std::move(slot)), m_closed(closed) {}
  SlotAnswer(const SlotAnswer&) = delete;
  SlotAnswer& operator=(const SlotAnswer&) = delete;
  ~SlotAnswer() {
    if (!m_answered) m_slot->fail(std::string(m_closed));
  }

  void answer(core::Result<T> result) {
    m_answered = true;
    if (result) {
      m_slot->complete(std::move(*result));
    } else {
      m_slot->fail(std::move(result.error().message));
    }
  }

 private:
  std::shared_ptr<core::CompletionSlot<T>> m_slot;
  std::string_view m_closed;
  bool m_answered = false;
};

}  // namespace quorvil::handoff
