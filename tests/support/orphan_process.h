// A process of this user that is no child of this process, as another program's is: started by
// a shell that ends at once, so that whoever takes in orphans becomes its parent. It is stopped
// (SIGCONT, then SIGKILL) when this object goes, and waited for until it has ended.
#pragma once

#include <cstdint>

#include "core/process.h"

namespace quorvil::testing {

class OrphanProcess {
 public:
  // The program of `options` (its arguments, folder and environment; its streams on /dev/null).
  // Throws when the shell cannot start it.
  explicit OrphanProcess(const core::SpawnOptions& options);
  OrphanProcess(OrphanProcess&& other) noexcept;
  OrphanProcess& operator=(OrphanProcess&&) = delete;
  ~OrphanProcess();

  std::uint32_t pid() const { return m_pid; }

 private:
  std::uint32_t m_pid = 0;
};

}  // namespace quorvil::testing
