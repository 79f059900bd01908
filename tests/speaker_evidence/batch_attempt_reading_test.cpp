// Reading batch attempt records back defensively: no links, bounded size, strict keys.
#include "speaker_evidence/batch_attempt_reading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/json.h"
#include "storage/bounded_file_read.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;

// Turns records into JSON text with the storage writer and checks which texts the reader accepts.
// One test takes a record through writer and reader and compares it whole. The next starts from
// the complete text built here and trims or damages it case by case. The last checks the file
// reader that comes before parsing, which judges a file by its type and size and not by its
// content.
std::string full_record() {
  storage::BatchAttemptRecord record;
  record.id = "att-1";
  record.account_id = 7;
  record.session_id = "m1";
  record.flow = "retry";
  record.archive = storage::ArchiveIdentity{16000, 1, 32000, std::string(64, 'a')};
  record.state.kind = storage::AttemptState::Kind::Failed;
  record.state.failed_chunks = 2;
  record.metadata_persisted = true;
  return storage::batch_attempt_record_to_json(record).dump();
}

TEST(BatchAttemptReading, WhatTheWriterWritesReadsBack) {
  storage::BatchAttemptRecord record;
  record.id = "att-1";
  record.account_id = -3;
  record.session_id = "m1";
  record.flow = "finish";
  record.archive = storage::ArchiveIdentity{16000, 1, 0, std::string(64, 'f')};
  record.clock.capture = storage::RecordedCapture{-3, "m1", 1, "run"};
  record.state.kind = storage::AttemptState::Kind::NoAudio;
  record.metadata_persisted = true;
  // This text is pretty-printed while full_record gives compact text, so the reader has to accept
  // both layouts.
  auto read = read_batch_attempt(core::to_pretty_json(storage::batch_attempt_record_to_json(record)));
  ASSERT_TRUE(read);
  // The whole record is compared, so a value lost on either side shows up, such as the minus sign
  // of the account id or the capture, which full_record leaves unset.
  EXPECT_EQ(*read, record);
}

TEST(BatchAttemptReading, OnlyTheRecordsOwnKeys) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Each edit works on a freshly parsed copy of the complete text, so no case sees the change of
  // another.
  auto edited = [](const std::function<void(core::Json&)>& edit) {
    auto json = core::Json::parse(full_record());
    edit(json);
    return json.dump();
  };
  // Account, session and archive may be absent, but flow and metadataPersisted may not. The
  // repeated key is inserted into the text at index 1, just after the opening brace, because
  // setting id on a parsed object would replace it instead of giving it twice. White space may
  // follow the object, a second object may not.
  const std::vector<Case> cases = {
      {"complete", full_record(), true},
      {"trailing white space", full_record() + " \n", true},
      {"without account, session and archive",
       edited([](core::Json& j) {
         j.erase("accountId");
         j.erase("sessionId");
         j.erase("archive");
       }),
       true},
      {"an extra key", edited([](core::Json& j) { j["extra"] = 1; }), false},
      {"without flow", edited([](core::Json& j) { j.erase("flow"); }), false},
      {"without metadataPersisted", edited([](core::Json& j) { j.erase("metadataPersisted"); }), false},
      {"a number as id", edited([](core::Json& j) { j["id"] = 5; }), false},
      {"an unknown state", edited([](core::Json& j) { j["state"] = core::Json{{"kind", "done"}}; }), false},
      {"a broken archive", edited([](core::Json& j) { j["archive"]["channels"] = "one"; }), false},
      {"a key given twice", full_record().insert(1, R"("id":"other",)"), false},
      {"something after the object", full_record() + "{}", false},
      {"an array", "[" + full_record() + "]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_batch_attempt(c.text).has_value(), c.reads) << c.name;
}

TEST(BatchAttemptReading, BoundedRegularFilesOnly) {
  testing::TempDir dir;
  const auto at_limit = dir / "limit.json";
  const auto over = dir / "over.json";
  // Sparse files: the size is what counts.
  std::ofstream(at_limit).close();
  // resize_file works only on a file that exists, so both are first created empty.
  std::ofstream(over).close();
  fs::resize_file(at_limit, kBatchAttemptReadLimit);
  fs::resize_file(over, kBatchAttemptReadLimit + 1);
  auto read = storage::read_bounded_regular_file(at_limit, kBatchAttemptReadLimit);
  ASSERT_TRUE(read);
  // The limit is inclusive: a file of exactly that size is read whole, and one byte more is
  // refused.
  EXPECT_EQ(read->size(), kBatchAttemptReadLimit);
  EXPECT_FALSE(storage::read_bounded_regular_file(over, kBatchAttemptReadLimit));

  const auto record = dir / "att.json";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(record) << full_record();
  EXPECT_EQ(storage::read_bounded_regular_file(record, kBatchAttemptReadLimit), full_record());
  // The link's target was read successfully just above, so the refusal can only come from the link
  // itself.
  fs::create_symlink(record, dir / "link.json");
  EXPECT_FALSE(storage::read_bounded_regular_file(dir / "link.json", kBatchAttemptReadLimit));
  EXPECT_FALSE(storage::read_bounded_regular_file(dir.path(), kBatchAttemptReadLimit));
  EXPECT_FALSE(storage::read_bounded_regular_file(dir / "missing.json", kBatchAttemptReadLimit));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
