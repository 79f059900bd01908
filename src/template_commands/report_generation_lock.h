// One visual report generation at a time per output folder: a process-wide registry of the
// folders' mutexes, each kept only while someone holds it.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/async_lock.h"
#include "core/error.h"

namespace quorvil::template_commands {

inline constexpr std::string_view kReportLocksPoisoned = "report generation locks poisoned";

// The folder's mutex, made when no live one exists; folders are compared component by
// component. kReportLocksPoisoned for good once a lookup ended abnormally.
core::Result<std::shared_ptr<core::AsyncMutex>> report_generation_lock(const std::filesystem::path& folder);

}  // namespace quorvil::template_commands
