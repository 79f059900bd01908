// Publishing a summary attempt's preview: it is brought up to date with the meeting's speaker
// names, stored and sent to the front end, or skipped when it no longer belongs to the meeting.
#include "speakers/summary_preview_publication.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/batch_attempt_record.h"
#include "storage/speaker_names.h"
#include "summary/summary_rendering.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"

namespace quorvil::speakers {
namespace {

using core::Json;

// Collects the payload of each preview event the shell emits, so a test can compare what was sent
// with what was stored. Other events are ignored.
class SummaryPreviewPublicationTest : public sessions::MeetingStoreTest {
 public:
  SummaryPreviewPublicationTest() {
    make_meeting("m1", storage::SessionState::Processing);
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event == kSummaryPreviewEvent) sent.push_back(event.payload);
    });
  }

  // Gives a summary with a storage root but no attempt reference and no source body, and with the
  // speaker revision left at 0. Tests add or remove those parts to choose the path that publishing
  // takes.
  ProvisionalSummary provisional(std::string state, std::string content) const {
    ProvisionalSummary out;
    out.storage = root();
    out.preview.session_id = "m1";
    out.preview.attempt_id = "attempt-1";
    out.preview.started_at_ms = 1000;
    out.preview.recording_stopped_at_ms = 900;
    out.preview.state = std::move(state);
    out.preview.content = std::move(content);
    return out;
  }
  // Writes a names file that has a revision but no assignments, which is enough to make a preview
  // from revision 0 look out of date.
  void set_speaker_revision(std::uint64_t revision) const {
    write(data("m1") / "speaker_names.json", serialize_speaker_names(storage::SpeakerNames{1, revision, {}}));
  }
  storage::BatchAttemptRef attempt(std::string id) const {
    return storage::BatchAttemptRef{"m1", folder("m1"), root().path(), kUser, std::move(id), 0};
  }
  std::optional<Json> stored() const {
    const auto path = data("m1") / "summary_preview.json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    return Json::parse(read(path));
  }

  testing::CommandHarness harness;
  std::vector<Json> sent;
};

struct Case {
  std::string name;
  std::string state;
  std::string content;
  std::uint64_t stored_revision;  // the meeting's speaker-names revision
  // None means the preview has only its finished text; Current and Outdated add a body whose
  // evidence does or does not match the meeting's transcript.
  enum class Source { None, Current, Outdated } source = Source::None;
  bool published = true;
  std::string expected_state;
  bool expected_stale = false;
  std::string expected_content;
};

TEST_F(SummaryPreviewPublicationTest, ThePreviewFollowsTheSpeakerNamesOrIsMarkedStale) {
  // When the names have moved from revision 0 to 2, a preview that cannot be rendered again is
  // marked stale. Its state becomes "interrupted" if it has content to show, but an empty one
  // keeps "generating" or "complete". A body with matching evidence is rendered again and keeps
  // its state.
  const std::vector<Case> cases = {
      {"same names", "generating", "", 0, Case::Source::None, true, "generating", false, ""},
      {"names moved, no content", "generating", "", 2, Case::Source::None, true, "generating", true, ""},
      {"names moved, content", "refining", "Draft", 2, Case::Source::None, true, "interrupted", true, "Draft"},
      {"complete stays complete", "complete", "", 2, Case::Source::None, true, "complete", true, ""},
      {"source rendered again", "refining", "Old", 2, Case::Source::Current, true, "refining", false, "Fresh"},
      {"source outdated", "refining", "Old", 2, Case::Source::Outdated, true, "interrupted", true, "Old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    // Removing the previous row's file makes sure the file read below was written by this row.
    std::filesystem::remove(data("m1") / "summary_preview.json");
    set_speaker_revision(c.stored_revision);
    auto summary = provisional(c.state, c.content);
    if (c.source != Case::Source::None) {
      // The meeting has no transcript lines, so the digest of an empty list is the matching
      // evidence. Flipping one bit of its first byte is enough to make it outdated.
      summary::TranscriptEvidence evidence = summary::transcript_evidence_digest({});
      if (c.source == Case::Source::Outdated) evidence[0] ^= 1;
      // The body says "Fresh" while the content says "Old", so the published text reveals whether
      // the body was rendered.
      summary.source = summary::PreviewSource{{summary::LiteralPiece{"Fresh"}}, evidence};
    }
    // Despite its name, this call does the whole publication: it works out the current preview,
    // writes the file and emits the event.
    load_session_speaker_snapshot(harness.app(), summary);

    // A successful render takes over the meeting's revision, 2 in that row; otherwise the preview
    // keeps the 0 it was made with.
    const Json expected = {{"speakerRevision", c.source == Case::Source::Current ? c.stored_revision : 0},
                           {"speakerNamesStale", c.expected_stale},
                           {"sessionId", "m1"},
                           {"attemptId", "attempt-1"},
                           {"startedAtMs", 1000},
                           {"recordingStoppedAtMs", 900},
                           {"state", c.expected_state},
                           {"content", c.expected_content}};
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), expected.dump());
    const auto file = read(data("m1") / "summary_preview.json");
    // The stored file has the same fields as the event plus the references, which are null without
    // a source. The front end is not sent them. Comparing the dumped text checks the key order
    // too.
    Json with_references = expected;
    with_references["references"] =
        summary.source ? Json::parse(serialize_persisted_preview(summary.preview, summary.source))["references"] : Json();
    EXPECT_EQ(file, with_references.dump());
    // The owner's own preview is left as it was.
    EXPECT_EQ(summary.preview.state, c.state);
  }
}

TEST_F(SummaryPreviewPublicationTest, NothingIsPublishedWithoutABaseForAnOldAttemptOrForADeletedMeeting) {
  testing::LogCapture logs;
  auto without_base = provisional("generating", "");
  // Without a storage root nothing is written and nothing is logged: this is a quiet skip, not a
  // failure.
  without_base.storage.reset();
  load_session_speaker_snapshot(harness.app(), without_base);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(logs.contains("provisional summary"));

  // Another attempt wrote the pointer: the old attempt's preview never overwrites anything.
  ASSERT_TRUE(storage::write_batch_attempt_pointer(folder("m1"), {1, "newer", false}));
  auto old = provisional("generating", "");
  old.attempt = attempt("older");
  load_session_speaker_snapshot(harness.app(), old);
  EXPECT_FALSE(stored());
  auto current = provisional("generating", "");
  // The attempt reference is what gets compared with the pointer, not the preview's own attempt
  // id, which remains "attempt-1" in the stored file.
  current.attempt = attempt("newer");
  load_session_speaker_snapshot(harness.app(), current);
  ASSERT_TRUE(stored());
  EXPECT_EQ((*stored())["attemptId"], "attempt-1");
  // Still one event in total: neither the summary without a base nor the older attempt sent
  // anything.
  EXPECT_EQ(sent.size(), 1u);

  auto gone = provisional("failed", "");
  // The deleted meeting differs from the skips above in that a failure is logged. Its folder must
  // not be created again by the attempt to write.
  gone.preview.session_id = "gone";
  load_session_speaker_snapshot(harness.app(), gone);
  EXPECT_FALSE(std::filesystem::exists(folder("gone")));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(logs.contains("Could not publish provisional summary state: "));
}

}  // namespace
}  // namespace quorvil::speakers
