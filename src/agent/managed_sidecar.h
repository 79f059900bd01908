// What this process's sidecar manager holds of the agent server: the managed-scope record (the
// account scope under which the manager last started the server) and the pid of its child.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.h"

namespace quorvil::sidecars {
class SidecarManager;
}

namespace quorvil::agent {

// The managed-scope record of this process.
std::optional<std::string> managed_scope();
void set_managed_scope(std::optional<std::string> scope);

// The pid the manager holds for the sidecar `name`.
core::Task<std::optional<std::uint32_t>> managed_pid(std::shared_ptr<sidecars::SidecarManager> manager,
                                                     std::string name);

}  // namespace quorvil::agent
