// The two-person meeting kept from a real recording named by its finish
// (tests/fixtures/speakers/two-person, see its NOTE.md): read back through the store's own
// readers, its names keep their provenance and still count under the current policies, the
// receipt of the verdict behind Sam's name reads back, and the published transcript shows both
// names.
#include <gtest/gtest.h>

#include "core/json.h"
#include "speaker_evidence/model_receipt.h"
#include "storage/batch_attempt.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "summary/attribution_policies.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_naming {
namespace two_person_meeting_test {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(QUORVIL_TEST_DIR) / "fixtures" / "speakers" / "two-person" / "meeting";

class TwoPersonMeetingTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(7);
    id = core::Json::parse(testing::read_file(kFixture / "session.json")).at("id").get<std::string>();
    fs::create_directories(account_folder(7));
    fs::copy(kFixture, folder(), fs::copy_options::recursive);
  }
  fs::path folder() const { return account_folder(7) / id; }

  std::string id;
};

TEST_F(TwoPersonMeetingTest, TheNamesReadBackWithTheirProvenanceAndTheVerdictsReceipt) {
  const auto pointer = storage::read_batch_attempt_pointer(folder() / "batch-attempt.json");
  ASSERT_TRUE(pointer);
  auto names = storage::load_speaker_names(root(), id);
  ASSERT_TRUE(names) << names.error().message();
  struct Row {
    std::string provider;
    std::string name;
    std::string policy;
    bool (*current)(const storage::AutomaticAssignment&);
  };
  const Row rows[] = {{"speaker_0", "Ann Lee", "teams-batch-timeline-v3", summary::is_current_batch_timeline_binding},
                      {"speaker_1", "Sam Roe", "teams-batch-zav-v1", summary::is_current_batch_model_binding}};
  ASSERT_EQ(names->assignments.size(), std::size(rows));
  for (std::size_t n = 0; n < std::size(rows); ++n) {
    const auto& stored = names->assignments[n];
    const auto& row = rows[n];
    EXPECT_EQ(stored.identity, (storage::SpeakerIdentity{pointer->attempt_id, row.provider})) << row.name;
    EXPECT_EQ(stored.name, row.name);
    EXPECT_EQ(stored.kind, storage::DecisionKind::Automatic) << row.name;
    ASSERT_TRUE(stored.provenance) << row.name;
    const auto& assignment = stored.provenance->assignment;
    EXPECT_EQ(assignment.policy_id, row.policy) << row.name;
    EXPECT_EQ(stored.provenance->binding.attempt_id, pointer->attempt_id) << row.name;
    EXPECT_EQ(stored.provenance->binding.session_id, id) << row.name;
    // Recorded by this program's own roster reader on Linux, from the system output.
    EXPECT_EQ(assignment.compatibility.platform, storage::AppPlatform::Linux) << row.name;
    EXPECT_EQ(assignment.compatibility.build.reader_name, "quorvil-atspi-reader") << row.name;
    EXPECT_EQ(assignment.compatibility.capture_source, storage::CaptureSource::System) << row.name;
    EXPECT_TRUE(row.current(assignment)) << row.name << " no longer counts under its policy";
  }

  const auto receipt =
      speaker_evidence::read_model_receipt(speaker_evidence::model_receipt_path(folder() / "data", pointer->attempt_id));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->evidence_sha256.size(), 64u);
  EXPECT_TRUE(receipt->zav);
  EXPECT_EQ(receipt->verdict.assignments.size(), 2u);
  ASSERT_TRUE(receipt->labels);

  // The lines keep the speech service's groups; the published transcript shows the names.
  auto lines = storage::parse_transcript_lines(testing::read_file(folder() / "data" / "transcript.json"));
  ASSERT_TRUE(lines) << lines.error().message;
  std::vector<std::string> speakers;
  for (const auto& line : *lines) speakers.push_back(line.speaker.value_or(""));
  EXPECT_EQ(speakers, (std::vector<std::string>{"speaker_0", "speaker_1", "speaker_0", "speaker_1"}));
  EXPECT_EQ(testing::read_file(folder() / "transcript.md"),
            "Ann Lee: The draft for the launch plan is ready.\n"
            "Sam Roe: Thanks, I will review it before Friday noon.\n"
            "Ann Lee: Send comments by Thursday.\n"
            "Sam Roe: Sounds good, will do.\n");
}

}  // namespace two_person_meeting_test
}  // namespace quorvil::speaker_naming
