// The process-wide admission of screenshot decisions: a counting semaphore that tasks await
// without blocking a thread, and that can be closed, which refuses every waiter and every
// later request.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/doorbell.h"
#include "core/runtime.h"

namespace quorvil::visual_commands {

class AdmissionGate : public std::enable_shared_from_this<AdmissionGate> {
 public:
  // Held from admission to the end of a decision; gives its permit back when dropped.
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<AdmissionGate> gate) : m_gate(std::move(gate)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }
    void release();
    explicit operator bool() const { return m_gate != nullptr; }

   private:
    std::shared_ptr<AdmissionGate> m_gate;
  };

  explicit AdmissionGate(std::size_t permits) : m_available(permits) {}

  // A permit, or nothing once the gate is closed. A waiter that is aborted leaves the queue,
  // or hands on the permit it was granted meanwhile.
  core::Task<std::optional<Permit>> acquire();
  void close();
  bool closed() const;
  std::size_t available() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::shared_ptr<core::Latch> wake = std::make_shared<core::Latch>();
    bool granted = false;
  };
  void give_back();
  // Called when an awaiting task ends without taking what it was granted.
  void abandon(const std::shared_ptr<Waiter>& waiter);

  mutable std::mutex m_mutex;
  std::size_t m_available;
  bool m_closed = false;
  std::deque<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace quorvil::visual_commands
