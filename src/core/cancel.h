// A cancellation signal that one task raises and others observe: copies share one state, so
// the task that starts work keeps a copy and hands another to whoever may stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvil::core {

class CancelToken {
 public:
  CancelToken();

  // Raises the signal once; callbacks registered so far run on the calling thread.
  void cancel() const;
  bool cancelled() const;

  // Runs `callback` when the signal is raised (at once, when it already was). The callback
  // stays registered while the returned handle lives; it must be quick and must not throw.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class CancelToken;
    struct State;
    Registration(std::shared_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
    void reset();
    std::shared_ptr<State> m_state;
    std::uint64_t m_id = 0;
  };
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

 private:
  std::shared_ptr<Registration::State> m_state;
};

}  // namespace quorvil::core
