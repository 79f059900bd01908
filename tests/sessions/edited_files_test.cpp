// Edited-file records: the file's reading rules, new records, and recording one for a meeting
// without ever losing the records already stored.
#include "sessions/edited_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/meeting_fixture.h"
#include "sessions/edited_file_recording.h"
#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using testing::run;

namespace fs = std::filesystem;
using core::Json;

// Gives every test a stored meeting m1 whose list of edited files starts out empty.
class EditedFilesTest : public MeetingStoreTest {
 public:
  EditedFilesTest() { make_meeting("m1", storage::SessionState::Ready); }

  // The object is left open on purpose: each use appends further keys and the closing brace. It
  // has no editSummary, the one key a record may lack here.
  static constexpr const char* kRecord =
      R"({"id":"e1","path":"/x/a.txt","name":"a.txt","extension":"txt","backupPath":"/b/a.txt","todoId":"t1","editedAt":"2026-01-01T00:00:00+00:00")";
};

TEST_F(EditedFilesTest, TheFileIsReadWithItsRules) {
  // A list that was never written reads as empty, not as an error.
  EXPECT_TRUE(load_edited_files(root(), "m1")->empty());
  write(data("m1") / "edited_files.json", "[]");
  EXPECT_TRUE(load_edited_files(root(), "m1")->empty());

  // A null summary reads the same as a missing one, and the unknown key extra is accepted.
  write(data("m1") / "edited_files.json", "[" + std::string(kRecord) + R"(,"editSummary":null,"extra":1}])");
  auto records = load_edited_files(root(), "m1");
  ASSERT_TRUE(records) << records.error().message();
  EXPECT_EQ((*records)[0].edit_summary, std::nullopt);
  ASSERT_TRUE(save_edited_files(root(), "m1", *records));
  // Saving writes only known keys, so extra is gone and the absent summary is left out instead of
  // written as null. The layout is pinned too: two-space indent and no newline at the end.
  EXPECT_EQ(read(data("m1") / "edited_files.json"),
            "[\n  {\n    \"id\": \"e1\",\n    \"path\": \"/x/a.txt\",\n    \"name\": \"a.txt\",\n    \"extension\": \"txt\",\n"
            "    \"backupPath\": \"/b/a.txt\",\n    \"todoId\": \"t1\",\n    \"editedAt\": \"2026-01-01T00:00:00+00:00\"\n  }\n]");

  for (std::string bad : {std::string(R"([{"id":"e1","path":"p","name":"n","extension":"","backupPath":"b","editedAt":"x"}])"),
                          "[" + std::string(kRecord) + R"(,"id":"again"}])", std::string("{}")}) {
    write(data("m1") / "edited_files.json", bad);
    auto failed = load_edited_files(root(), "m1");
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().kind(), storage::SessionStorageError::Kind::Json) << bad;
  }
}

TEST_F(EditedFilesTest, NewRecordsNameTheFile) {
  // The extension is what follows the last dot, with its case kept, so report.final.docx gives
  // docx. A leading dot alone starts no extension, as in .env. Paths without a usable file name,
  // and names that are not valid UTF-8, become unknown, and the latter lose their extension as
  // well.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/x/report.final.docx", "report.final.docx", "docx"},
      {"/x/.env", ".env", ""},
      {"/x/Makefile", "Makefile", ""},
      {"/x/Data.CSV", "Data.CSV", "CSV"},
      {"/", "unknown", ""},
      {"/x/..", "unknown", ""},
      {"/x/bad\xff.txt", "unknown", ""},
  };
  for (const auto& [path, name, extension] : cases) {
    auto record = new_edited_file_record(path, "/backup", "t9");
    EXPECT_EQ(record.name, name) << path;
    EXPECT_EQ(record.extension, extension) << path;
    EXPECT_EQ(record.todo_id, "t9");
    EXPECT_FALSE(record.edit_summary);
    // A random (version 4) UUID in lowercase: the third group must start with 4.
    EXPECT_TRUE(std::regex_match(record.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_TRUE(record.edited_at.ends_with("+00:00")) << record.edited_at;
  }
}

TEST_F(EditedFilesTest, RecordingKeepsStoredRecordsAndReportsFailures) {
  SessionManager manager(root());
  make_meeting("active", storage::SessionState::Ready);
  // Makes this the manager's active meeting, while m1 exists only on disk; the two take different
  // paths below.
  run(manager.load_session_state("active"));

  auto first = new_edited_file_record("/x/a.txt", "/b/a.txt", "t1");
  EXPECT_TRUE(run(record_edited_file_for_session(manager, root(), "m1", first)));
  EXPECT_EQ(*load_edited_files(root(), "m1"), std::vector<EditedFile>{first});
  // Recording for a meeting that is not active changes its file only, not the list the manager
  // holds in memory.
  EXPECT_TRUE(run(manager.active_edited_files()).empty());

  auto second = new_edited_file_record("/x/b.txt", "/b/b.txt", "t2");
  EXPECT_TRUE(run(record_edited_file_for_session(manager, root(), "active", second)));
  // For the active meeting the manager's list gains the record too, in its JSON form.
  EXPECT_EQ(run(manager.active_edited_files()), std::vector<Json>{edited_file_to_json(second)});

  // A stored list that cannot be read is left as it is, and the lost write is reported.
  write(data("m1") / "edited_files.json", "[{broken");
  auto third = new_edited_file_record("/x/c.txt", "/b/c.txt", "t3");
  auto failed = run(record_edited_file_for_session(manager, root(), "m1", third));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), storage::SessionStorageError::Kind::Json);
  // The stored list has to be read before a record can be added, so a failed read ends the
  // recording before anything is written, and the broken bytes stay available for recovery.
  EXPECT_EQ(read(data("m1") / "edited_files.json"), "[{broken");

  storage::set_active_account_scope(std::nullopt);
  auto signed_out = run(record_edited_file_for_session(manager, root(), "active", third));
  ASSERT_FALSE(signed_out);
  // Without an account the write to disk fails and is reported, yet the active meeting's list in
  // memory still takes the record: second from before plus third now makes two. The earlier
  // failure with third does not count here, as it was for m1.
  EXPECT_EQ(run(manager.active_edited_files()).size(), 2u);
}

TEST_F(EditedFilesTest, TheRunEventCarriesTheRecord) {
  testing::CommandHarness harness;
  std::vector<shell::EmittedEvent> events;
  harness.shell().set_event_observer([&](const shell::EmittedEvent& event) { events.push_back(event); });
  EditedFile record{"e1", "/x/a.txt", "a.txt", "txt", "/b", "Fixed typo", "t1", "2026-01-01T00:00:00+00:00"};
  ASSERT_TRUE(emit_run_file_edited(harness.app(), "run-1", "m1", record));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "run:file_edited");
  // Comparing the dumped text pins the key order as well as the values, and shows that a summary,
  // when present, is sent along.
  EXPECT_EQ(events[0].payload.dump(),
            R"({"runId":"run-1","sessionId":"m1","file":{"id":"e1","path":"/x/a.txt","name":"a.txt","extension":"txt",)"
            R"("backupPath":"/b","editSummary":"Fixed typo","todoId":"t1","editedAt":"2026-01-01T00:00:00+00:00"}})");
}

}  // namespace
}  // namespace quorvil::sessions
