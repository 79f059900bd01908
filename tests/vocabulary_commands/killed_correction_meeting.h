// A meeting whose every file a term correction rewrites is there, for the tests that kill a
// process while it respells "Akme" as "Acme" and back in the meeting and the memory: after
// each kill every file must still read and the memory must still hold one of the spellings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/memory_entry_changes.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/term_correction_meeting.h"

namespace quorvil::vocabulary_commands::correction_fixture {

class KilledCorrectionMeeting : public TermCorrectionMeeting {
 protected:
  // Every stamped file, and the memory's one entry "Akme".
  void prepare_for_kills() const {
    add_everything();
    ASSERT_TRUE(memory::insert_memory_entry(memory::memory_dir(kUser), "Akme", memory::MemoryEntryKind::Term,
                                            memory::memory_panel_origin()));
  }

  // The meeting's files and the memory as the kill in round `round` left them.
  void expect_whole_after_kill(int round) const {
    const std::set<std::string> transcripts = {
        "Bo: Akme ships the release.\nAl: Jon Smith asked about Akme pricing.\n",
        "Bo: Acme ships the release.\nAl: Jon Smith asked about Acme pricing.\n"};
    ASSERT_TRUE(vocabulary::parse_correction_notes(read(data("m1") / "user_correction_notes.json")) ||
                !std::filesystem::exists(data("m1") / "user_correction_notes.json"))
        << "round " << round;
    ASSERT_TRUE(meeting_vocabulary::load_vocabulary_edits(root(), "m1")) << "round " << round;
    ASSERT_TRUE(vocabulary::load_session_vocabulary(root(), "m1")) << "round " << round;
    ASSERT_TRUE(todos::parse_todo_list(read(data("m1") / "todos.json"))) << "round " << round;
    if (std::filesystem::exists(folder("m1") / "transcript.md")) {
      EXPECT_TRUE(transcripts.contains(read(folder("m1") / "transcript.md")))
          << "round " << round << ": " << read(folder("m1") / "transcript.md");
    }
    auto memory = memory::load_memory(memory::memory_dir(kUser));
    ASSERT_TRUE(memory) << "round " << round;
    ASSERT_EQ(memory->entries.size(), 1U) << "round " << round;
    EXPECT_TRUE(memory->entries[0].term == "Akme" || memory->entries[0].term == "Acme") << "round " << round;
  }
};

}  // namespace quorvil::vocabulary_commands::correction_fixture
