#include "agent/task_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "agent/agent_home.h"
#include "core/ids.h"
#include "core/text.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace fs = std::filesystem;

core::Result<TaskFolder> TaskFolder::create() {
  const fs::path folder = storage::user_data_dir() / current_account_scope() / "agent-tasks" / core::new_uuid();
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  // Its user's alone whatever the process's mask: what the task's agent writes stays private.
  if (!ec && ::mkdir(folder.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
  if (ec) return core::fail(fmt::format("Could not create the agent's task folder {}: {}", folder.string(), ec.message()));
  return TaskFolder(folder, core::sanitize_utf8(folder.native()));
}

TaskFolder::~TaskFolder() {
  if (m_folder.empty()) return;
  std::error_code ignored;
  fs::remove(m_folder, ignored);  // only an empty folder goes
}

}  // namespace quorvil::agent
