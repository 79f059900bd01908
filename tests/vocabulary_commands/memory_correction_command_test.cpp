// A previewed correction applied through `apply_memory_correction`: the answer's kinds, the
// refusals that leave the meeting as it was, the memory's change that stays when the
// meeting's files cannot follow, and the to-do lock it waits for before it reads the to-dos.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "memory/memory_entry_changes.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "vocabulary_commands/memory_test_files.h"
#include "support/session_command_fixture.h"
#include "support/wait.h"
#include "todos/todo_store.h"
#include "vocabulary_commands/projection_record.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {
namespace {

namespace fs = std::filesystem;
using memory_test_files::RefusedMeetingRename;
using core::Json;

// Sends corrections through the command interface and checks the answer, the rejection codes, the
// files and the announced events. The fixture starts with a finished meeting whose one line holds
// "jon", "Jon" and "John", and a memory that holds "Jon" as a name. apply_args() runs a real
// preview to get the stamp, so the meeting's state when the arguments are built decides what the
// later apply accepts. Several tests build the arguments first and then change the request, the
// meeting or the disk.
class MemoryCorrectionCommandTest : public sessions::SessionCommandTest {
 public:
  // EXPECT is used because GoogleTest's fatal assertions cannot stand in a constructor.
  MemoryCorrectionCommandTest() {
    make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "jon and Jon met John.", "Al")});
    EXPECT_TRUE(memory::insert_memory_entry(memory::memory_dir(kUser), "Jon", memory::MemoryEntryKind::Name,
                                            memory::memory_panel_origin()));
  }
  static Json request() {
    return Json{{"sessionId", "m1"}, {"original", "Jon"}, {"canonical", "John"}, {"variants", Json{"jon"}}};
  }
  static std::string memory_revision() { return memory_test_files::memory_revision_on_disk(kUser); }
  // The revision comes from the caller, so a test can pair a valid stamp with a revision that is
  // not the memory's.
  Json apply_args(const std::string& revision) {
    const Json preview = call("preview_memory_correction", {{"expectedUserId", kUser}, {"request", request()}});
    return {{"expectedUserId", kUser},
            {"expectedMemoryRevision", revision},
            {"request", request()},
            {"stamp", preview.value("stamp", "")}};
  }
  // Keyed by path with the contents as value, so a file added or removed shows as a difference as
  // well as one rewritten.
  std::map<std::string, std::optional<std::string>> meeting_files() const {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder("m1"))) {
      if (entry.is_regular_file()) out[entry.path().string()] = read(entry.path());
    }
    return out;
  }
  static std::vector<std::string> remembered() {
    std::vector<std::string> out;
    if (auto loaded = memory::load_memory(memory::memory_dir(kUser))) {
      for (const auto& entry : loaded->entries) out.push_back(entry.term);
    }
    return out;
  }
};

TEST_F(MemoryCorrectionCommandTest, ThePreviewsStampAppliesTheCorrectionToTheMeetingAndTheMemory) {
  const Json answer = call("apply_memory_correction", apply_args(memory_revision()));
  EXPECT_EQ(answer.value("kind", ""), "applied");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // The order of the keys is part of the check, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "memory", "meeting"}));
  EXPECT_EQ(answer.at("meeting").value("sessionId", ""), "m1");
  // Both the original "Jon" and the variant "jon" are replaced; the "John" already there stays as
  // it is.
  EXPECT_EQ(read(folder("m1") / "transcript.md"), "Al: John and John met John.\n");
  EXPECT_EQ(remembered(), std::vector<std::string>{"John"});
  EXPECT_EQ(answer.at("memory").value("revision", ""), memory_revision());
  // One event is sent for the memory's change, although the meeting changed too.
  EXPECT_EQ(payloads("memory:updated").size(), 1U);
}

TEST_F(MemoryCorrectionCommandTest, RefusalsLeaveTheMeetingAsItWas) {
  const auto before = meeting_files();
  const auto revision = memory_revision();
  EXPECT_EQ(rejection("apply_memory_correction", apply_args(std::string(64, '0'))), "memory:edit_conflict");
  // The stamp was made for the variant "jon" alone, so adding "Jonn" to the request afterwards no
  // longer fits it.
  Json stale = apply_args(revision);
  stale["request"]["variants"] = Json{"jon", "Jonn"};
  EXPECT_EQ(rejection("apply_memory_correction", stale), "memory:stale_correction");
  Json other_user = apply_args(revision);
  other_user["expectedUserId"] = kUser + 1;
  EXPECT_EQ(rejection("apply_memory_correction", other_user), "memory:account_changed");
  // Checked once after three refusals: none of them may touch the meeting or the memory, or
  // announce a change.
  EXPECT_EQ(meeting_files(), before);
  EXPECT_EQ(memory_revision(), revision);
  EXPECT_TRUE(payloads("memory:updated").empty());

  // These arguments are built while the meeting is still completed. Moving it to processing then
  // makes the stamp stale, and that refusal comes before the one for a busy meeting.
  Json busy = apply_args(revision);
  make_meeting("m1", storage::SessionState::Processing);
  EXPECT_EQ(rejection("apply_memory_correction", busy), "memory:stale_correction");
  // A stamp made for the meeting as it now stands gets past the stale check, so the busy state is
  // what refuses. correction_stamp itself does not refuse a processing meeting.
  busy["stamp"] = *correction_stamp(root(), {"m1", "Jon", "John", {"jon"}});
  EXPECT_EQ(rejection("apply_memory_correction", busy), "memory:meeting_busy");
}

TEST_F(MemoryCorrectionCommandTest, AFailedPublicationKeepsTheMemorysNewSpellingAndSaysSo) {
  // The preview has to run before the seam is installed, so that the refused rename falls within
  // the apply.
  const Json args = apply_args(memory_revision());
  const auto before = meeting_files();
  RefusedMeetingRename refusing(folder("m1"));
  storage::ScopedFileSystemSeam seam(refusing);
  // The command answers instead of rejecting, because the memory's part is done; kind tells the
  // caller that the meeting's part is not.
  const Json answer = call("apply_memory_correction", args);
  EXPECT_EQ(answer.value("kind", ""), "memorySavedMeetingPending");
  EXPECT_FALSE(answer.contains("meeting"));
  EXPECT_EQ(remembered(), std::vector<std::string>{"John"});
  EXPECT_EQ(meeting_files(), before);
  // The memory did change, so its event is sent even though the meeting's files stayed as they
  // were.
  EXPECT_EQ(payloads("memory:updated").size(), 1U);
}

// A correction waits for the to-do lock before it reads the to-dos: one added meanwhile by a
// to-do writer makes the previewed correction stale, and it is refused with the addition kept
// in the stored list and the open meeting's, never written over by a list read before it.
TEST_F(MemoryCorrectionCommandTest, AToDoAddedWhileACorrectionWaitsForTheToDoLockIsKept) {
  write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({todos::new_todo_item("t1", "Call Jon")}).value());
  // Loading makes "m1" the current meeting, which the append below and the snapshot at the end
  // work on.
  ASSERT_EQ(call("load_session", {{"sessionId", "m1"}}).value("success", false), true);
  // The stamp covers the list with "t1" alone; it has to be taken before "t2" is added for the
  // correction to turn stale.
  const Json args = apply_args(memory_revision());
  auto todo_lock = memory_test_files::held_todo_lock();
  auto run = m_harness.invoke("apply_memory_correction", args);
  // Waiting for either outcome ends the wait early if the command answers without queueing for the
  // lock; the next check tells the two apart.
  ASSERT_TRUE(testing::wait_until([&] { return todos::todo_command_lock_waiters() == 1 || run.answered(); }));
  EXPECT_FALSE(run.answered()) << "the correction ran while a to-do writer held the to-do lock";
  // The append runs to its end while this test holds the lock, standing in for a to-do writer's
  // change made under it.
  auto added = testing::run(m_manager->append_current_todo("m1", todos::new_todo_item("t2", "Book the room")));
  ASSERT_TRUE(added) << added.error().message();
  // Releasing the lock lets the correction go on and read both to-dos, so its stamp no longer
  // matches.
  todo_lock.reset();
  const auto answered = run.wait();
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->error_text(), "memory:stale_correction");

  auto ids = [](const std::vector<todos::IpcTodoItem>& items) {
    std::vector<std::string> out;
    for (const auto& todo : items) out.push_back(todo.id);
    return out;
  };
  const std::vector<std::string> both{"t1", "t2"};
  EXPECT_EQ(ids(todos::read_session_todos(root(), "m1").value()), both);
  EXPECT_EQ(ids(testing::run(m_manager->current_todo_list_snapshot())), both);
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
