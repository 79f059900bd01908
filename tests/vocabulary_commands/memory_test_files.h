// What the vocabulary command tests share: the memory's revision as it stands on disk, a disk
// that refuses one rename into the meeting's folder, the to-do lock held as a to-do writer
// holds it, and a meeting with the files its vocabulary is read from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "storage/file_system_seam.h"
#include "storage/session_metadata.h"
#include "support/run_task.h"
#include "todos/todo_lock.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/projection_record.h"

namespace quorvil::vocabulary_commands::memory_test_files {

// The revision of the user's memory file as it is now.
inline std::string memory_revision_on_disk(storage::UserId user) {
  auto text = memory::read_vocabulary_file(memory::memory_dir(user));
  return memory::vocabulary_revision(text ? *text : std::nullopt);
}

// The to-do lock, held until the guard is reset.
inline std::optional<core::AsyncMutex::Guard> held_todo_lock() {
  auto hold = []() -> core::Task<std::optional<core::AsyncMutex::Guard>> {
    co_return co_await todos::acquire_todo_command_lock();
  };
  return testing::run(hold());
}

// Refuses the second rename into the meeting's folder.
class RefusedMeetingRename : public storage::FileSystemSeam {
 public:
  explicit RefusedMeetingRename(std::filesystem::path meeting) : m_meeting(std::move(meeting)) {}
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (meeting_relative_path(m_meeting, to) && ++m_calls == 2) return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::rename(from, to);
  }

 private:
  std::filesystem::path m_meeting;
  int m_calls = 0;
};

// A finished meeting "m1" of two lines, with writers for its term list and the model's notes.
template <class Fixture>
class VocabularyMeeting : public Fixture {
 public:
  VocabularyMeeting() {
    this->make_meeting("m1", storage::SessionState::Completed);
    this->write_realtime_transcript("m1", {this->line("l1", "jon and Jon met John.", "Al"),
                                           this->line("l2", "Akme ships.", "Bo")});
  }

  void write_terms(const std::vector<vocabulary::SessionTerm>& terms) const {
    this->write(this->data("m1") / "vocabulary.json", vocabulary::session_vocabulary_json(terms));
  }
  void write_model_notes(const std::vector<vocabulary::CorrectionNote>& notes) const {
    this->write(this->data("m1") / "correction_notes.json", vocabulary::serialize_correction_notes(notes).value());
  }
};

}  // namespace quorvil::vocabulary_commands::memory_test_files
