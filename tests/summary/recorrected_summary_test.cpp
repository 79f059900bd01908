// Installing a re-corrected summary only when nothing changed while it was made.
#include "summary/recorrected_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "speaker_evidence/speaker_state.h"
#include "summary/citation_meeting.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_source.h"

namespace quorvil::summary {
namespace {

using storage::SessionStorageError;
using speaker_evidence::SpeakerState;
using testing::kCitedLee;

using Installed = storage::StorageResult<std::optional<std::string>>;

class RecorrectedSummaryTest : public testing::CitationMeetingTest {
 public:
  // What the re-correction would start from and produce; adjusted by each test.
  struct Run {
    std::optional<std::string> expected_summary;  // none: the state's summary text
    std::optional<std::string> expected_source;
    std::string markdown;
    std::vector<SummaryCitationItem> citations;
    std::optional<std::string> current_meeting = "m1";
    bool edited_note = false;
  };

  // Runs the installation under the speaker-state lock, as its callers do.
  Installed install(const Run& run) {
    Installed installed = std::optional<std::string>{};
    auto ran = speaker_evidence::with_consistent_speaker_state(root(), "m1", [&](const SpeakerState& state, const storage::StorageRoot& pinned) {
      auto notes = state.notes;
      if (run.edited_note && notes) notes->at(0).is_edited = true;
      const std::string expected = run.expected_summary.value_or(state.summary_text.value_or(""));
      const RecorrectedSummaryRequest request{
          expected,
          run.expected_source ? std::optional<std::string_view>(*run.expected_source) : std::nullopt,
          "m1",
          run.markdown,
          run.citations,
          run.current_meeting ? std::optional<std::string_view>(*run.current_meeting) : std::nullopt,
          m_current_summary,
          m_current_notes};
      installed = apply_recorrected_summary(request, pinned, LoadedSummaryState{state.names, state.lines,
                                                                                 state.transcript_evidence,
                                                                                 state.summary_text, notes});
      return storage::StorageStatus{};
    });
    EXPECT_TRUE(ran) << ran.error().message();
    return installed;
  }

  // A run over the stored document that changes the wording of its decision.
  Run document_run() {
    const std::string source = summary_document_source(root(), "m1").value().value();
    Run run;
    run.expected_source = source;
    run.markdown = source;
    run.markdown.replace(run.markdown.find("agreed on"), 9, "settled");
    run.citations = document_items();
    return run;
  }

  std::string m_current_summary = "in memory";
  std::vector<MeetingNote> m_current_notes = {MeetingNote{"n", "m1", "old", false, "t", "t"}};
};

TEST_F(RecorrectedSummaryTest, GivingUpLeavesEveryFileAsItWas) {
  create_document();
  const auto before = files();
  std::vector<std::pair<std::string, std::function<void(Run&)>>> cases = {
      {"summary regenerated meanwhile", [](Run& run) { run.expected_summary = "older summary"; }},
      {"a note edited by the user", [](Run& run) { run.edited_note = true; }},
      {"the document's source changed", [](Run& run) { *run.expected_source += " "; }},
      {"a document appeared meanwhile", [](Run& run) { run.expected_source.reset(); }},
  };
  for (auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Run run = document_run();
    change(run);
    auto installed = install(run);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(*installed, std::nullopt);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(m_current_summary, "in memory");
  }

  // The document no longer usable (summary.md edited by hand) while a source was expected.
  Run run = document_run();
  write(folder("m1") / "summary.md", "Edited by hand");
  const auto edited = files();
  run.expected_summary = "Edited by hand";
  auto installed = install(run);
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, std::nullopt);
  EXPECT_EQ(files(), edited);
}

TEST_F(RecorrectedSummaryTest, TheDocumentIsRepublishedAndTheOpenMeetingFollows) {
  create_document();
  const Document before = load_summary_document(root(), "m1").value().value();
  Run run = document_run();
  // A changed item is parsed afresh; an unchanged one keeps its pieces.
  run.citations.push_back(SummaryCitationItem{speaker_reference_tag(kCitedLee) + " settled", {"l1"}, {}, false, std::nullopt});
  auto installed = install(run);
  ASSERT_TRUE(installed) << installed.error().message();
  ASSERT_TRUE(*installed);
  EXPECT_EQ(**installed, "## Decisions\n- A\\. Lee settled the plan.\n- Jon writes it.\n");
  EXPECT_EQ(file("summary.md"), **installed);

  const Document after = load_summary_document(root(), "m1").value().value();
  EXPECT_EQ(after.revision, before.revision + 1);
  EXPECT_EQ(summary_pieces_source(after.body), run.markdown);
  EXPECT_EQ(after.notes.at(0).body, after.body);
  ASSERT_EQ(after.citations.size(), 3u);
  EXPECT_EQ(after.citations[0].body, before.citations[0].body);
  EXPECT_EQ(after.citations[2].body, (std::vector<Piece>{LiteralPiece{""}, SpeakerPiece{kCitedLee, 2, std::nullopt},
                                                         LiteralPiece{" settled"}}));
  for (const auto& citation : after.citations) EXPECT_EQ(citation.note_id, after.notes.at(0).note.id);
  EXPECT_EQ(m_current_summary, **installed);
  EXPECT_EQ(m_current_notes, std::vector<MeetingNote>{after.notes.at(0).note});
}

TEST_F(RecorrectedSummaryTest, ASpeakerWhoLeftTheTranscriptKeepsTheirTag) {
  create_document();
  // Lee's line is gone from the transcript the summary is re-corrected against.
  write_realtime_transcript("m1", {m_lines[1]});
  Run run = document_run();
  auto installed = install(run);
  ASSERT_TRUE(installed) << installed.error().message();
  ASSERT_TRUE(*installed);
  const Document after = load_summary_document(root(), "m1").value().value();
  EXPECT_EQ(summary_pieces_source(after.body), run.markdown);
  EXPECT_TRUE(std::any_of(after.body.begin(), after.body.end(), [](const Piece& piece) {
    const auto* speaker = std::get_if<SpeakerPiece>(&piece);
    return speaker && speaker->identity == kCitedLee;
  }));
}

TEST_F(RecorrectedSummaryTest, ARevisionAtItsLargestStays) {
  create_document();
  Document document = load_summary_document(root(), "m1").value().value();
  document.revision = std::numeric_limits<std::uint64_t>::max();
  write(data("m1") / "summary_document.json", serialize_summary_document(document).value());
  ASSERT_TRUE(install(document_run()).value());
  EXPECT_EQ(load_summary_document(root(), "m1").value().value().revision, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(RecorrectedSummaryTest, AnotherOpenMeetingIsNotTouched) {
  create_document();
  Run run = document_run();
  run.current_meeting = "m2";
  ASSERT_TRUE(install(run).value());
  EXPECT_EQ(m_current_summary, "in memory");
  EXPECT_EQ(m_current_notes.at(0).content, "old");
}

TEST_F(RecorrectedSummaryTest, AChangedCitationThatDoesNotParseFailsWithoutWriting) {
  create_document();
  const auto before = files();
  Run run = document_run();
  run.citations[1].bullet_text = "<@speaker:00> writes it";
  auto installed = install(run);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind(), SessionStorageError::Kind::InvalidPath);
  EXPECT_TRUE(installed.error().message().starts_with("Invalid path: ")) << installed.error().message();
  EXPECT_EQ(files(), before);
}

TEST_F(RecorrectedSummaryTest, WithoutADocumentSummaryAndCitationsAreWritten) {
  write(folder("m1") / "summary.md", "- Jon writes it.\n");
  write(data("m1") / "user_correction_notes.json", R"([{"original":"Jon","corrected":"John","reason":"r"}])");
  const std::vector<SummaryCitationItem> items = {SummaryCitationItem{"Jon writes it", {"l2"}, {}, true, std::nullopt}};

  Run unchanged;
  unchanged.markdown = "- Jon writes it.\n";
  unchanged.citations = items;
  auto expected = files();
  expected["data/summary_citations.json"] = summary_citations_indented(items).value();
  auto installed = install(unchanged);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(*installed, "- Jon writes it.\n");
  // Only the citations file is written.
  EXPECT_EQ(files(), expected);

  Run changed = unchanged;
  changed.markdown = "- Jon writes it today.\n";
  installed = install(changed);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(*installed, "- John writes it today.\n");
  EXPECT_EQ(m_current_summary, "- John writes it today.\n");
  EXPECT_TRUE(m_current_notes.empty());
}

}  // namespace
}  // namespace quorvil::summary
