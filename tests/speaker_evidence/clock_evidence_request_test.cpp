// The request handed to the archive clock's evidence loader once an attempt ends.
#include "speaker_evidence/clock_evidence_request.h"

#include <gtest/gtest.h>

namespace quorvil::speaker_evidence {
namespace {

using storage::AttemptState;

// Builds a loader request from one attempt record under each of four state kinds and checks that
// word timing travels with Succeeded alone, although the record marks it available throughout. A
// failed chunk count of 1 does not hold it back. Ids, archive, clock and folder are carried
// whatever the kind.
TEST(ClockEvidenceRequest, OnlyASucceededAttemptCarriesItsWordTiming) {
  storage::BatchAttemptRecord record;
  record.id = "att";
  record.account_id = 7;
  record.session_id = "m1";
  record.archive = storage::ArchiveIdentity{16000, 1, 16000, std::string(64, '0')};
  record.metadata_persisted = true;
  record.state.word_timing.available = true;
  record.state.word_timing.words = {{0, {"att", "speaker_0"}, "Hi", 0, 10}};
  record.state.failed_chunks = 1;
  for (auto kind : {AttemptState::Kind::Pending, AttemptState::Kind::NoAudio, AttemptState::Kind::Failed,
                    AttemptState::Kind::Succeeded}) {
    record.state.kind = kind;
    const auto request = clock_evidence_request(record, std::filesystem::path("/m1/data"));
    EXPECT_EQ(request.word_timing.has_value(), kind == AttemptState::Kind::Succeeded);
    EXPECT_EQ(request.attempt_id, "att");
    EXPECT_EQ(request.account_id, 7);
    EXPECT_EQ(request.session_id, "m1");
    EXPECT_EQ(request.archive, record.archive);
    EXPECT_EQ(request.clock, record.clock);
    EXPECT_TRUE(request.metadata_persisted);
    EXPECT_EQ(request.data_dir, std::filesystem::path("/m1/data"));
  }
  // Without the meeting's data folder the clock files cannot be found.
  const auto evidence = record_batch_attempt_evidence(record, std::nullopt);
  // The loop ends on Succeeded, so the record still has that kind here; reordering the kinds would
  // change what this part tests. The result is present even without a folder, and its one identity
  // is that of the record's single word.
  ASSERT_TRUE(evidence);
  EXPECT_EQ(evidence->reasons, std::vector{attribution::FallbackReason::MissingArchive});
  EXPECT_EQ(evidence->identities, (std::vector<storage::SpeakerIdentity>{{"att", "speaker_0"}}));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
