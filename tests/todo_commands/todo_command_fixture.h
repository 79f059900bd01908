// Meetings with stored to-dos, opened through the command bridge, and the ways a test makes
// the to-do list artifact or the to-do file impossible to write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "artifacts/artifact_store.h"
#include "storage/account_scope.h"
#include "storage/file_system_seam.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

class TodoCommandTest : public sessions::SessionCommandTest {
 protected:
  static todos::IpcTodoItem item(std::string id, std::string description,
                                 todos::TodoStatus status = todos::TodoStatus::Pending) {
    todos::IpcTodoItem out;
    out.id = std::move(id);
    out.description = std::move(description);
    out.status = status;
    out.created_at = "2026-03-01T10:00:00+00:00";
    return out;
  }

  // A ready meeting whose data/todos.json holds the items.
  void seed(const std::string& id, const std::vector<todos::IpcTodoItem>& items) {
    make_meeting(id, storage::SessionState::Ready);
    write(data(id) / "todos.json", todos::serialize_todo_list_pretty(items).value());
  }
  void open(const std::string& id) {
    auto answer = call("load_session", {{"sessionId", id}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    clear_events();
  }
  std::string todos_text(const std::string& id) { return read(data(id) / "todos.json"); }
  core::Json todos_file(const std::string& id) { return core::Json::parse(todos_text(id)); }
  std::vector<std::string> file_ids(const std::string& id) {
    std::vector<std::string> ids;
    for (const auto& todo : todos_file(id)) ids.push_back(todo["id"].get<std::string>());
    return ids;
  }
  std::vector<std::string> held_ids() {
    std::vector<std::string> ids;
    for (const auto& todo : testing::run(m_manager->current_todo_list_snapshot())) ids.push_back(todo.id);
    return ids;
  }

  // The meeting's to-do list artifacts, every version, lowest first.
  std::vector<artifacts::Artifact> artifact_versions(const std::string& id) {
    std::vector<artifacts::Artifact> out;
    auto listing = artifacts::list_artifacts(storage::account_artifacts_dir());
    if (!listing) return out;
    for (const auto& current : listing->artifacts) {
      if (current.workspace_id != id || current.type != artifacts::ArtifactType::TodoList) continue;
      for (std::uint32_t v = 1; v <= current.version; ++v) {
        if (auto version = artifacts::get_artifact(storage::account_artifacts_dir(), current.id, v)) {
          out.push_back(*version);
        }
      }
    }
    return out;
  }

  // Nothing can be listed or written: the account's artifacts folder is a file.
  void block_artifacts() {
    const auto folder = storage::account_artifacts_dir();
    std::filesystem::remove_all(folder);
    write(folder, "not a folder");
  }
  // The current artifact stays readable but no further version can be written: its only
  // version carries the last version number.
  void exhaust_artifact_versions(const std::string& id) {
    auto versions = artifact_versions(id);
    ASSERT_EQ(versions.size(), 1u);
    auto last = versions.back();
    const auto folder = storage::account_artifacts_dir() / last.id;
    std::filesystem::remove_all(folder);
    last.version = 0xFFFFFFFFu;
    auto written = artifacts::write_artifact_version(storage::account_artifacts_dir(), last);
    ASSERT_TRUE(written) << written.error().display();
  }

  // The id and creation time of a to-do made now, masked for a literal comparison.
  static core::Json masked(core::Json todo) {
    if (todo.contains("id")) todo["id"] = "<id>";
    if (todo.contains("createdAt")) todo["createdAt"] = "<now>";
    return todo;
  }
};

// Refuses to replace any "todos.json", as a read-only data folder would.
class RefusedTodoFileSeam : public storage::FileSystemSeam {
 public:
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (to.filename() == "todos.json") return std::make_error_code(std::errc::read_only_file_system);
    return storage::FileSystemSeam::rename(from, to);
  }
};

}  // namespace quorvil::todo_commands
