// Rendering summary pieces with the current speaker names, transcript and correction notes,
// and the transcript evidence digest.
#include "summary/summary_rendering.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "summary/automatic_names.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;
using testing::current_automatic_provenance;
using testing::kAutomaticIdentity;

// Both identities share attempt "a1" and differ in the provider's speaker id, which is what makes
// them two speakers.
const SpeakerIdentity kRenderLee{"a1", "speaker_1"};
const SpeakerIdentity kRenderAnn{"a1", "speaker_2"};

// Leaves `speaker` unset, so a rendered name has to come from the identity. The default text must
// not be blank, because a blank line earns its speaker no place among the participants. An `end`
// of nullopt gives the line no speaking time.
TranscriptLine rendered_line(std::string id, SpeakerIdentity identity, std::uint64_t start,
                             std::optional<std::uint64_t> end, std::string text = "words") {
  TranscriptLine line;
  line.id = std::move(id);
  line.timestamp = start;
  line.end_timestamp = end;
  line.text = std::move(text);
  line.speaker_identity = std::move(identity);
  return line;
}

storage::SpeakerAssignment manual_name(SpeakerIdentity identity, std::string name) {
  return storage::SpeakerAssignment{std::move(identity), storage::DecisionKind::Manual, std::move(name), std::nullopt};
}

// `name` is copied rather than moved: braces evaluate left to right, so a move would let the
// provenance be built from a moved-from string.
storage::SpeakerAssignment automatic_name(std::string name) {
  return storage::SpeakerAssignment{kAutomaticIdentity, storage::DecisionKind::Automatic, name, current_automatic_provenance(name)};
}

// `cleaned` is keyed by the lower-case form of an automatic label, "dana li" for "Dana Li". Its
// value is the replacement name, or nullopt to keep that speaker out.
ParticipantsPiece participants_piece(std::vector<std::string> attendees, std::vector<SpeakerIdentity> identities,
                                     std::map<std::string, std::optional<std::string>> cleaned = {}) {
  ParticipantList list;
  list.attendees = std::move(attendees);
  list.identities.insert(identities.begin(), identities.end());
  list.cleaned_labels = std::move(cleaned);
  return ParticipantsPiece{std::move(list)};
}

TEST(SummaryRenderingTest, SpeakerPieces) {
  struct Case {
    const char* label;
    // Identity, the number for a "Speaker N" text, and an optional fallback label.
    SpeakerPiece piece;
    std::vector<storage::SpeakerAssignment> assignments;
    std::vector<TranscriptLine> lines;
    std::string expected;
  };
  const SpeakerIdentity placeholder{"a1", "speaker_2"};
  const SpeakerIdentity voice{"a1", "voice:7"};
  // While the identity has a line in the transcript, its manual name beats the fallback: "A. Lee",
  // not "the host". Without a line the assignment stops counting, so the same piece gives the
  // fallback, or "Speaker 3" if there is none. Unassigned speakers with ids like speaker_2 or
  // voice:7 take the fallback, but the id "Dee" is printed as a name instead of "Speaker 1". Names
  // and fallbacks are escaped for Markdown, hence `\.` and `\(` in the expected text.
  const std::vector<Case> cases = {
      {"manual name",
       {kRenderLee, 3, "the host"},
       {manual_name(kRenderLee, "A. Lee")},
       {rendered_line("1", kRenderLee, 0, 1)},
       R"(A\. Lee)"},
      {"no longer in the transcript: fallback",
       {kRenderLee, 3, "the host"},
       {manual_name(kRenderLee, "A. Lee")},
       {},
       "the host"},
      {"no longer in the transcript: number",
       {kRenderLee, 3, std::nullopt},
       {manual_name(kRenderLee, "A. Lee")},
       {},
       "Speaker 3"},
      {"placeholder label",
       {placeholder, 2, "Bo (guest)"},
       {},
       {rendered_line("1", placeholder, 0, 1)},
       R"(Bo \(guest\))"},
      {"unknown voice", {voice, 7, "Cy"}, {}, {rendered_line("1", voice, 0, 1)}, "Cy"},
      {"provider label that is a name",
       {SpeakerIdentity{"legacy", "Dee"}, 1, std::nullopt},
       {},
       {rendered_line("1", SpeakerIdentity{"legacy", "Dee"}, 0, 1)},
       "Dee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render_summary_piece(RenderContext{c.assignments, c.lines}, Piece{c.piece}), c.expected);
  }
}

TEST(SummaryRenderingTest, LiteralsStayAsTheyAreAndBodiesConcatenate) {
  const std::vector<storage::SpeakerAssignment> assignments = {manual_name(kRenderLee, "A. Lee")};
  const std::vector<TranscriptLine> lines = {rendered_line("1", kRenderLee, 0, 1)};
  const RenderContext context{assignments, lines};
  // A literal is already Markdown and must not be escaped, or the bold marks would show up as
  // asterisks.
  EXPECT_EQ(render_summary_piece(context, Piece{LiteralPiece{"**Decisions**"}}), "**Decisions**");
  // Pieces are joined without a separator; the spaces around the name belong to the literals.
  EXPECT_EQ(render_summary_body(context,
                                {LiteralPiece{"- "}, SpeakerPiece{kRenderLee, 1, std::nullopt}, LiteralPiece{" ok"}}),
            R"(- A\. Lee ok)");
  EXPECT_EQ(render_summary_body(context, {}), "");
}

// Speakers are ranked by speaking time, longest first. On equal times those from the transcript
// precede those found just in the roster, and names decide within each group.
TEST(SummaryRenderingTest, ParticipantLines) {
  struct Case {
    const char* label;
    ParticipantsPiece piece;
    std::vector<storage::SpeakerAssignment> assignments;
    std::vector<TranscriptLine> lines;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"roster names and a speaker who spoke",
       participants_piece({"Bo, video is off", "ann"}, {kRenderAnn}),
       {manual_name(kRenderAnn, "Ann")},
       {rendered_line("1", kRenderAnn, 0, 30000)},
       "Ann, Bo"},
      {"equal times: transcript first, then by key",
       participants_piece({"Zed", "Cy"}, {kRenderLee, kRenderAnn}),
       {manual_name(kRenderLee, "Yo"), manual_name(kRenderAnn, "Al")},
       {rendered_line("1", kRenderLee, 5, std::nullopt), rendered_line("2", kRenderAnn, 9, std::nullopt)},
       "Al, Yo, Cy, Zed"},
      {"overlapping lines count once",
       participants_piece({}, {kRenderLee, kRenderAnn}),
       {manual_name(kRenderLee, "Lee"), manual_name(kRenderAnn, "Ann")},
       {rendered_line("1", kRenderLee, 0, 10000), rendered_line("2", kRenderLee, 5000, 12000),
        rendered_line("3", kRenderAnn, 0, 13000)},
       "Ann, Lee"},
      {"overlapping lines not summed",
       participants_piece({}, {kRenderLee, kRenderAnn}),
       {manual_name(kRenderLee, "Lee"), manual_name(kRenderAnn, "Ann")},
       {rendered_line("1", kRenderLee, 0, 10000), rendered_line("2", kRenderLee, 5000, 12000),
        rendered_line("3", kRenderAnn, 0, 11000)},
       "Lee, Ann"},
      {"blank lines and unnamed speakers are skipped",
       participants_piece({}, {kRenderLee, kRenderAnn}),
       {manual_name(kRenderLee, "Lee")},
       {rendered_line("1", kRenderLee, 0, 100, " "), rendered_line("2", kRenderAnn, 0, 100)},
       ""},
      {"speakers outside the list are skipped",
       participants_piece({"Bo"}, {kRenderAnn}),
       {manual_name(kRenderLee, "Lee")},
       {rendered_line("1", kRenderLee, 0, 100)},
       "Bo"},
      {"an automatic label cleaned to null stays out",
       participants_piece({"Bo"}, {kAutomaticIdentity}, {{"dana li", std::nullopt}}),
       {automatic_name("Dana Li")},
       {rendered_line("1", kAutomaticIdentity, 0, 100)},
       "Bo"},
      {"an automatic label cleaned to another name",
       participants_piece({}, {kAutomaticIdentity}, {{"dana li", "Dana L."}}),
       {automatic_name("Dana Li")},
       {rendered_line("1", kAutomaticIdentity, 0, 100)},
       R"(Dana L\.)"},
      {"a manual name is never cleaned",
       participants_piece({}, {kRenderLee}, {{"lee", std::nullopt}}),
       {manual_name(kRenderLee, "Lee")},
       {rendered_line("1", kRenderLee, 0, 100)},
       "Lee"},
      {"a connection label names its owner",
       participants_piece({}, {kAutomaticIdentity}),
       {automatic_name("Dana Li\u2019s connection \u00b7 Voice B")},
       {rendered_line("1", kAutomaticIdentity, 0, 100)},
       "Dana Li"},
      {"the transcript's spelling replaces the roster's",
       participants_piece({"dana li"}, {kRenderLee}),
       {manual_name(kRenderLee, "Dana Li")},
       {rendered_line("1", kRenderLee, 0, 100)},
       "Dana Li"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render_summary_piece(RenderContext{c.assignments, c.lines}, Piece{c.piece}), c.expected);
  }
}

TEST(SummaryRenderingTest, EvidenceDigestFollowsEveryLineField) {
  // An empty transcript has a digest of its own, that of an empty JSON array, so it can be
  // compared like any other.
  EXPECT_EQ(transcript_evidence_digest({}), core::sha256("[]"));
  // The quotes and the newline make the expected hash depend on JSON escaping as well.
  TranscriptLine line = rendered_line("l1", kRenderLee, 1500, 2000, "Say \"hi\"\n");
  // Each line becomes an array of id, start time, text and identity, in compact JSON. The end time
  // 2000 does not appear. Changing this layout would make digests stored earlier stop matching.
  EXPECT_EQ(transcript_evidence_digest({line}),
            core::sha256(R"([["l1",1500,"Say \"hi\"\n",{"attemptId":"a1","providerSpeakerId":"speaker_1"}]])"));
  const auto base = transcript_evidence_digest({line});
  // Works on a copy, so each change below is compared with the same base and the changes do not
  // add up.
  auto changed = [&](auto change) {
    TranscriptLine copy = line;
    change(copy);
    return transcript_evidence_digest({copy}) != base;
  };
  EXPECT_TRUE(changed([](TranscriptLine& l) { l.text += "!"; }));
  EXPECT_TRUE(changed([](TranscriptLine& l) { l.id = "l2"; }));
  EXPECT_TRUE(changed([](TranscriptLine& l) { l.timestamp = 1501; }));
  EXPECT_TRUE(changed([](TranscriptLine& l) { l.speaker_identity->provider_speaker_id = "speaker_9"; }));
  EXPECT_TRUE(changed([](TranscriptLine& l) { l.speaker_identity.reset(); }));
  // The display label and the end time stay outside the digest, so editing them leaves a summary
  // current, even though end times do affect the order of participants.
  EXPECT_FALSE(changed([](TranscriptLine& l) { l.speaker = "Someone"; }));
  EXPECT_FALSE(changed([](TranscriptLine& l) { l.end_timestamp = 9999; }));
}

TEST(SummaryRenderingTest, MaterialisesBodyNotesAndCitations) {
  storage::SpeakerNames names;
  names.assignments = {manual_name(kRenderLee, "A. Lee")};
  const std::vector<TranscriptLine> lines = {rendered_line("1", kRenderLee, 0, 1000),
                                             rendered_line("2", kRenderAnn, 0, 500)};
  Document document;
  // The digest of the transcript the document was made from; `evidence_changed` depends on whether
  // the caller's digest still equals it.
  document.source_evidence = transcript_evidence_digest(lines);
  document.body = {LiteralPiece{"## Participants\n"}, participants_piece({"Jon Do"}, {kRenderLee}),
                   LiteralPiece{"\n\nBy "}, SpeakerPiece{kRenderLee, 1, std::nullopt}};
  MeetingNote note{"note-m1", "m1", "", false, "t", "t"};
  // The note's own content is empty and its pieces equal the body, so the rendered content has to
  // match the summary.
  document.notes = {BoundNote{note, document.body}};
  // Bullet texts are rebuilt from the pieces as plain text, replacing "old" and "x". Bold marks
  // and the name's escape go, so `**A\. Lee**` ends as "A. Lee". In the second, the hard line
  // break shrinks to one space, the backticks and tags vanish and `&amp;` becomes "&".
  document.citations = {
      BoundCitation{"note-m1",
                    SummaryCitationItem{"old", {"1"}, {}, false, std::nullopt},
                    {LiteralPiece{"Agreed with **"}, SpeakerPiece{kRenderLee, 1, std::nullopt}, LiteralPiece{"**"}}},
      BoundCitation{"note-m1",
                    SummaryCitationItem{"x", {}, {}, true, std::nullopt},
                    {LiteralPiece{"Line one  \nline `two` &amp; <b>three</b>"}}}};
  // The first note corrects a roster name, giving "John Doe". The second matches part of "A. Lee",
  // yet the manually assigned name must come through unchanged.
  const std::vector<vocabulary::CorrectionNote> notes = {{"Jon Do", "John Doe", "", std::nullopt, std::nullopt},
                                                         {"Lee", "Li", "", std::nullopt, std::nullopt}};

  auto rendered = materialize_summary_document(document, names, lines, transcript_evidence_digest(lines), notes);
  // Lee spoke for 1000 and so precedes the roster name, which has no speaking time. Ann has a line
  // too but is not in the list.
  EXPECT_EQ(rendered.summary, "## Participants\nA\\. Lee, John Doe\n\nBy A\\. Lee");
  ASSERT_EQ(rendered.notes.size(), 1u);
  EXPECT_EQ(rendered.notes[0].content, rendered.summary);
  EXPECT_EQ(rendered.notes[0].id, "note-m1");
  ASSERT_EQ(rendered.citations.size(), 2u);
  EXPECT_EQ(rendered.citations[0].bullet_text, "Agreed with A. Lee");
  EXPECT_EQ(rendered.citations[0].line_ids, std::vector<std::string>{"1"});
  EXPECT_EQ(rendered.citations[1].bullet_text, "Line one line two & three");
  EXPECT_TRUE(rendered.citations[1].action_item);
  EXPECT_FALSE(rendered.evidence_changed);
  // With one line gone the digest differs from the stored one. The document is still rendered and
  // just carries the flag, unlike a preview, which yields nothing.
  const std::vector<storage::TranscriptLine> first_line = {lines[0]};
  EXPECT_TRUE(
      materialize_summary_document(document, names, first_line, transcript_evidence_digest(first_line), notes)
          .evidence_changed);
}

TEST(SummaryRenderingTest, PreviewRendersOnlyWhileTheTranscriptIsTheSame) {
  storage::SpeakerNames names;
  names.assignments = {manual_name(kRenderLee, "Lee")};
  const std::vector<TranscriptLine> lines = {rendered_line("1", kRenderLee, 0, 1000)};
  // A preview keeps its pieces together with the digest of the lines they were made from.
  PreviewSource preview{{LiteralPiece{"Hi "}, SpeakerPiece{kRenderLee, 1, std::nullopt}},
                        transcript_evidence_digest(lines)};
  EXPECT_EQ(render_summary_preview_if_current(preview, lines, names, {}), "Hi Lee");
  // The digest of an empty transcript does not match, so the result is nullopt. Rendering anyway
  // would give "Hi Speaker 1", as the speaker has no line left.
  EXPECT_EQ(render_summary_preview_if_current(preview, {}, names, {}), std::nullopt);
}

}  // namespace
}  // namespace quorvil::summary
