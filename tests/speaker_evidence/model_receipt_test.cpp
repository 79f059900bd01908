// Reading an automatic naming's model receipt back: strict keys, defaults, size and links.
#include "speaker_evidence/model_receipt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;

// The smallest receipt that reads. The cases below depend on its shape: it opens with a brace, so
// text inserted at index 1 becomes the first key of the object.
const std::string kMinimal = R"({"evidenceSha256":"ab12","useExcerpts":true,"verdict":{"assignments":[]}})";

class ModelReceiptTest : public ::testing::Test {
 protected:
  // Puts the text where the attempt's receipt belongs and reads it back. Truncating lets one test
  // call this many times, and the temporary stream is closed at the end of its statement, so the
  // bytes are in the file before the read.
  std::optional<storage::ModelReceipt> read_text(const std::string& text) {
    const auto path = model_receipt_path(dir.path(), "att-1");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return read_model_receipt(path);
  }
  testing::TempDir dir;
};

TEST_F(ModelReceiptTest, LivesNextToTheAttemptRecord) {
  EXPECT_EQ(model_receipt_path("/m/data", "att-1"), fs::path("/m/data/batch-attempts/att-1-model-receipt.json"));
}

TEST_F(ModelReceiptTest, AFullReceiptReadsBack) {
  const std::string text = R"({
    "evidenceSha256": "ab12", "useExcerpts": false,
    "verdict": {"assignments": [{"group": "speaker_0", "kind": "name", "person": "Ann"}]},
    "bestEffort": true, "zav": true, "labelAllSharedMicVoices": true, "timingContexts": true,
    "caseInsensitiveAliases": true, "sourceAware": true, "independentLocalIdentity": true,
    "preservePartialEvidence": true, "preserveDuplicateRemoteActivity": true,
    "candidates": [{"name": "Ann", "aliases": [], "connection": "c1"}],
    "labels": {"local": {}, "remote": {"Ann": "Ann"}}})";
  auto receipt = read_text(text);
  ASSERT_TRUE(receipt);
  // Starts from the defaults and sets what the text sets. `use_excerpts` is left alone, because
  // the text gives false and that is its default.
  storage::ModelReceipt expected;
  expected.evidence_sha256 = "ab12";
  expected.verdict.assignments = {storage::Choice{"speaker_0", storage::ChoiceKind::Name, "Ann"}};
  expected.best_effort = expected.zav = expected.label_all_shared_mic_voices = expected.timing_contexts = true;
  expected.case_insensitive_aliases = expected.source_aware = expected.independent_local_identity = true;
  expected.preserve_partial_evidence = expected.preserve_duplicate_remote_activity = true;
  expected.candidates = {storage::NamedCandidate{"Ann", {}, "c1"}};
  // The text has no key for the third value, so false is what its absence must read as.
  expected.labels = storage::Labels{{}, {{"Ann", "Ann"}}, false};
  EXPECT_EQ(*receipt, expected);
}

TEST_F(ModelReceiptTest, OnlyTheReceiptsOwnKeys) {
  // Parses the minimal text anew for each case, so edits do not add up. A repeated key or text
  // after the object cannot be held in a JSON value; those cases are put together as strings.
  auto edited = [](auto edit) {
    auto json = core::Json::parse(kMinimal);
    edit(json);
    return json.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"the three required keys", kMinimal, true},
      {"labels null", edited([](core::Json& j) { j["labels"] = nullptr; }), true},
      {"without verdict", edited([](core::Json& j) { j.erase("verdict"); }), false},
      {"without evidence", edited([](core::Json& j) { j.erase("evidenceSha256"); }), false},
      {"without useExcerpts", edited([](core::Json& j) { j.erase("useExcerpts"); }), false},
      {"an unknown key", edited([](core::Json& j) { j["model"] = "m"; }), false},
      {"a switch that is not a boolean", edited([](core::Json& j) { j["zav"] = "yes"; }), false},
      {"a broken verdict", edited([](core::Json& j) { j["verdict"] = core::Json::object(); }), false},
      {"a key given twice", std::string(kMinimal).insert(1, R"("useExcerpts":false,)"), false},
      {"something after the object", kMinimal + " []", false},
      {"an array", "[" + kMinimal + "]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text).has_value(), c.reads) << c.name;

  // Keys that are left out must read as the defaults, so the expected receipt sets just the two
  // fields whose values differ from them. The empty list of assignments equals a default verdict.
  auto minimal = read_text(kMinimal);
  ASSERT_TRUE(minimal);
  storage::ModelReceipt expected;
  expected.evidence_sha256 = "ab12";
  expected.use_excerpts = true;
  EXPECT_EQ(*minimal, expected);
}

TEST_F(ModelReceiptTest, AtMostSixteenKibibytesAndNeverThroughALink) {
  // White space after the object is allowed, so padding brings a valid receipt to any size.
  const std::string at_limit = kMinimal + std::string(kModelReceiptReadLimit - kMinimal.size(), ' ');
  EXPECT_TRUE(read_text(at_limit));
  // One space more is refused although the object is unchanged: the limit counts the bytes of the
  // file, not those of the JSON.
  EXPECT_FALSE(read_text(at_limit + " "));

  const auto path = model_receipt_path(dir.path(), "att-1");
  // Replaces the oversized text left by the last read. The next check shows that this file reads
  // by its own path, so the link is the one reason for the refusal after it.
  std::ofstream(path, std::ios::trunc) << kMinimal;
  ASSERT_TRUE(read_model_receipt(path));
  fs::create_symlink(path, dir / "link.json");
  EXPECT_FALSE(read_model_receipt(dir / "link.json"));
  EXPECT_FALSE(read_model_receipt(dir / "missing.json"));
  // A directory gives no receipt, just like a missing file.
  EXPECT_FALSE(read_model_receipt(dir.path()));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
