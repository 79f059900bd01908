// The one-shot signal a consumer waits for before it consumes anything, so that nothing is
// shown before the UI says "recording" and the meeting's start is recorded. Closing it
// without sending ends the consumer.
#pragma once

#include <atomic>
#include <memory>

#include "core/doorbell.h"

namespace quorvil::recording {

class StartSignal {
 public:
  StartSignal() : m_state(std::make_shared<State>()) {}
  void send() { fire(true); }
  void close() { fire(false); }
  // The receiving end: true when sent, false when closed.
  core::Task<bool> gate() const { return wait(m_state); }

 private:
  struct State {
    core::Latch latch;
    std::atomic<bool> sent{false};
    std::atomic<bool> fired{false};
  };
  void fire(bool sent) {
    if (m_state->fired.exchange(true)) return;
    m_state->sent.store(sent);
    m_state->latch.set();
  }
  static core::Task<bool> wait(std::shared_ptr<State> state) {
    co_await state->latch.wait();
    co_return state->sent.load();
  }
  std::shared_ptr<State> m_state;
};

}  // namespace quorvil::recording
