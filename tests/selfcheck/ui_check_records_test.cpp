/*
 * Fixes the JSON shape of the two reports and the rules by which a readback accepts a checkpoint
 * from disk. Each loading test starts from a valid checkpoint, changes one thing, writes it to the
 * temp folder and compares the error code. The codes fall into three groups: no usable file, a
 * file of the wrong shape, and a well-formed file whose values are refused.
 */
#include "selfcheck/ui_check_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/json_write.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

Json import_checkpoint_json() {
  ImportCheckpoint checkpoint;
  checkpoint.session_id = "meeting-1";
  checkpoint.account = 1;
  // A checkpoint from the loading process itself is refused, so the valid one carries a pid that
  // differs from the test's own.
  checkpoint.pid = static_cast<std::uint32_t>(::getpid()) + 1;
  checkpoint.report.passed = true;
  checkpoint.report.phase = "native_ready_to_finish";
  return core::to_json_value(checkpoint);
}

// The chat check's valid checkpoint, with the same foreign pid and passed report that the import
// one needs.
Json ui_checkpoint_json() {
  UiCheckpoint checkpoint;
  checkpoint.session_id = "meeting-1";
  checkpoint.account = 3;
  checkpoint.pid = static_cast<std::uint32_t>(::getpid()) + 1;
  checkpoint.output = "/r/output.txt";
  checkpoint.backup = "/r/backup.txt";
  checkpoint.report.passed = true;
  return core::to_json_value(checkpoint);
}

// The helpers replace the checkpoint file, load it and boil the result down to "ok" or the error
// code, so that a case is a single comparison.
class UiCheckRecordsTest : public ::testing::Test {
 protected:
  std::string load_import(const std::string& text) {
    fs::remove(dir / std::string(kImportCheckpointFile));
    testing::write_file(dir / std::string(kImportCheckpointFile), text);
    auto loaded = load_import_checkpoint(dir.path());
    return loaded ? "ok" : loaded.error().message;
  }
  std::string load_ui(const Json& json) {
    fs::remove(dir / std::string(kUiCheckpointFile));
    testing::write_file(dir / std::string(kUiCheckpointFile), json.dump(2));
    auto loaded = load_ui_checkpoint(dir.path());
    return loaded ? "ok" : loaded.error().message;
  }
  testing::TempDir dir;
};

TEST_F(UiCheckRecordsTest, ReportsHaveTheirKeysInOrder) {
  auto ui = core::to_json_value(sealed_case::UiCheckReport{});
  auto import = core::to_json_value(sealed_case::ImportReport{});
  // The sizes pin the number of keys, so adding one to a report has to be matched here. The
  // ordered JSON type keeps insertion order, which makes the first and last key meaningful.
  EXPECT_EQ(ui.size(), 36u);
  EXPECT_EQ(import.size(), 31u);
  EXPECT_EQ(ui.begin().key(), "passed");
  EXPECT_EQ((--ui.end()).key(), "unexpectedTools");
  EXPECT_EQ((--import.end()).key(), "unexpectedEvents");
  EXPECT_TRUE(parse_ui_check_report(ui.dump()));
  EXPECT_TRUE(parse_import_report(import.dump()));
}

TEST_F(UiCheckRecordsTest, TheImportCheckpointIsReadStrictlyAndAcceptedOnlyFromAnotherPassedRun) {
  EXPECT_EQ(load_import(import_checkpoint_json().dump()), "ok");

  // Changes a new copy of the valid checkpoint, so each case differs from an accepted file in one
  // respect.
  auto with = [](auto change) {
    Json json = import_checkpoint_json();
    change(json);
    return json.dump();
  };
  struct Case {
    std::string text;
    std::string code;
  };
  // Shape comes first: an extra, lacking or wrongly typed key, or text after the object, is
  // invalid. Values are judged next, so account "1" is invalid while account 0 is well formed but
  // refused. A session id may have 199 characters but not 200.
  const Case cases[] = {
      {with([](Json& j) { j["extra"] = 1; }), "native_checkpoint_invalid"},
      {with([](Json& j) { j["report"]["extra"] = false; }), "native_checkpoint_invalid"},
      {with([](Json& j) { j["report"].erase("unexpectedEvents"); }), "native_checkpoint_invalid"},
      {with([](Json& j) { j.erase("pid"); }), "native_checkpoint_invalid"},
      {with([](Json& j) { j["account"] = "1"; }), "native_checkpoint_invalid"},
      {import_checkpoint_json().dump() + " x", "native_checkpoint_invalid"},
      {with([](Json& j) { j["pid"] = ::getpid(); }), "native_fresh_readback_required"},
      {with([](Json& j) { j["account"] = 0; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["account"] = -1; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["report"]["passed"] = false; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["sessionId"] = std::string(199, 'a'); }), "ok"},
      {with([](Json& j) { j["sessionId"] = std::string(200, 'a'); }), "native_fresh_readback_required"},
      {with([](Json& j) { j["sessionId"] = ""; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["sessionId"] = "a.b"; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["sessionId"] = "a/b"; }), "native_fresh_readback_required"},
      {with([](Json& j) { j["sessionId"] = "a b"; }), "native_fresh_readback_required"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_import(c.text), c.code) << c.text;
}

TEST_F(UiCheckRecordsTest, ACheckpointFileBelowTheBoundIsReadAndAnyOtherIsMissing) {
  const std::string valid = import_checkpoint_json().dump();
  // Trailing spaces are legal JSON, so padding changes only the size. A file of 65535 bytes is
  // read, and one of 65536 is treated as if it were missing.
  EXPECT_EQ(load_import(valid + std::string(65535 - valid.size(), ' ')), "ok");
  EXPECT_EQ(load_import(valid + std::string(65536 - valid.size(), ' ')), "native_checkpoint_required");
  fs::remove(dir / std::string(kImportCheckpointFile));
  EXPECT_EQ(load_import_checkpoint(dir.path()).error().message, "native_checkpoint_required");
  // The link leads to valid content of permitted size, so being a link is the only reason for the
  // refusal.
  testing::write_file(dir / "real", valid);
  fs::create_symlink(dir / "real", dir / std::string(kImportCheckpointFile));
  EXPECT_EQ(load_import_checkpoint(dir.path()).error().message, "native_checkpoint_required");
  fs::remove(dir / std::string(kImportCheckpointFile));
  fs::create_directory(dir / std::string(kImportCheckpointFile));
  EXPECT_EQ(load_import_checkpoint(dir.path()).error().message, "native_checkpoint_required");
}

TEST_F(UiCheckRecordsTest, TheChatCheckpointIsAcceptedOnlyFromAnotherPassedRun) {
  EXPECT_EQ(load_ui(ui_checkpoint_json()), "ok");
  auto changed = [](auto change) {
    Json json = ui_checkpoint_json();
    change(json);
    return json;
  };
  // An unknown key is refused even when its value is empty, and so is a lacking key inside the
  // nested report.
  EXPECT_EQ(load_ui(changed([](Json& j) { j["output2"] = ""; })), "checkpoint_invalid");
  EXPECT_EQ(load_ui(changed([](Json& j) { j["report"].erase("readTools"); })), "checkpoint_invalid");
  EXPECT_EQ(load_ui(changed([](Json& j) { j["pid"] = ::getpid(); })), "fresh_readback_required");
  EXPECT_EQ(load_ui(changed([](Json& j) { j["account"] = 0; })), "fresh_readback_required");
  EXPECT_EQ(load_ui(changed([](Json& j) { j["report"]["passed"] = false; })), "fresh_readback_required");
  fs::remove(dir / std::string(kUiCheckpointFile));
  EXPECT_EQ(load_ui_checkpoint(dir.path()).error().message, "checkpoint_required");
}

}  // namespace
}  // namespace quorvil::selfcheck
