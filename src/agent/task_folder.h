// The folder of one agent task run in a session of its own (a question, a title, a digest, a
// meeting's job, a skill run): the task's agent works in it, and the filesystem guard lets an
// agent outside a meeting's folder write only below its own folder, so such a task never
// writes into a meeting's files. One fresh folder per task (0700), under
// <user data dir>/<account scope>/agent-tasks/.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace quorvil::agent {

class TaskFolder {
 public:
  // A new, empty folder; "Could not create the agent's task folder <path>: <reason>" when it
  // cannot be made.
  static core::Result<TaskFolder> create();

  TaskFolder(TaskFolder&& other) noexcept : m_folder(std::move(other.m_folder)), m_path(std::move(other.m_path)) {
    other.m_folder.clear();
  }
  TaskFolder& operator=(TaskFolder&&) = delete;
  // Removes the folder when the agent left nothing in it; what it wrote there is kept.
  ~TaskFolder();

  // The folder as the agent server is given it (display form).
  const std::string& path() const { return m_path; }

 private:
  TaskFolder(std::filesystem::path folder, std::string path) : m_folder(std::move(folder)), m_path(std::move(path)) {}
  std::filesystem::path m_folder;
  std::string m_path;
};

}  // namespace quorvil::agent
