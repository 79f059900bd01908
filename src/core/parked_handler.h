// The completion handler of a task that waits in a queue, kept type-erased until it is resumed.
// Boost 1.81's any_completion_handler moves by assignment through its converting constructor:
// the source, an lvalue there, is taken as a new handler to wrap, which wraps it again without
// end until the stack overflows. A vector or deque shifts its elements by assignment whenever
// one leaves from the middle, so a queue never holds that type itself but this one, which
// assigns by moving and swapping, and hands the handler out by move only.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <utility>

namespace quorvil::core {

template <class Signature>
class ParkedHandler {
 public:
  using Handler = boost::asio::any_completion_handler<Signature>;

  ParkedHandler() = default;
  // An rvalue only: wrapping an lvalue any_completion_handler is the endless wrap above.
  explicit ParkedHandler(Handler&& handler) noexcept : m_handler(std::move(handler)) {}
  ParkedHandler(ParkedHandler&& other) noexcept : m_handler(std::move(other.m_handler)) {}
  ParkedHandler& operator=(ParkedHandler&& other) noexcept {
    if (this != &other) Handler(std::move(other.m_handler)).swap(m_handler);
    return *this;
  }
  ParkedHandler(const ParkedHandler&) = delete;
  ParkedHandler& operator=(const ParkedHandler&) = delete;

  // The handler, to be resumed; this one is empty afterwards.
  Handler take() noexcept { return std::move(m_handler); }
  explicit operator bool() const noexcept { return static_cast<bool>(m_handler); }

 private:
  Handler m_handler;
};

}  // namespace quorvil::core
