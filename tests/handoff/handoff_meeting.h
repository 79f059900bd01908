// A meeting to hand off, in a folder of its own: the sharing tests' stored meeting with
// attached files added to its record.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handoff/handoff_contents.h"
#include "handoff/handoff_names.h"
#include "sharing_commands/shareable_meeting.h"
#include "storage/session_record.h"
#include "support/temp_dir.h"

namespace quorvil::handoff {

class HandoffMeetingTest : public ::testing::Test {
 protected:
  void seed(const sharing_commands::ShareableMeeting& meeting, const std::vector<std::string>& attached = {}) {
    m_id = meeting.id;
    sharing_commands::seed_shareable_meeting(root, meeting);
    auto record = storage::load_session_metadata(root, meeting.id);
    ASSERT_TRUE(record);
    record->context_files = attached;
    ASSERT_TRUE(storage::save_session_metadata(root, *record));
  }
  // A file outside the meeting, attached by its path.
  std::string outside_file(const std::string& name, const std::string& content) {
    const auto path = m_dir.path() / "desk" / name;
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, content);
    return path.string();
  }
  HandoffSelection selection(std::vector<std::string> todo_ids, std::vector<std::string> file_ids = {}) const {
    return {.session_id = m_id, .include_summary = false, .todo_ids = std::move(todo_ids), .include_evidence = false,
            .file_ids = std::move(file_ids), .include_screenshots = false};
  }
  std::filesystem::path meeting_dir() const { return storage::session_dir_path(root, m_id); }

  testing::TempDir m_dir{testing::memory_backed_parent()};
  storage::StorageRoot root = storage::StorageRoot::fixed(m_dir.path() / "sessions");
  std::string m_id;
};

}  // namespace quorvil::handoff
