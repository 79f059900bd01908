// The transcript correction job with a scripted model: the prompt it builds from the
// references, the answers it accepts and refuses, the certificate retries and the journal.
#include "meeting_vocabulary/correction_job.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "meeting_vocabulary/correction_answer.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"

namespace quorvil::meeting_vocabulary {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::NoteVocabularyKind;
using vocabulary::ParsedFile;
using vocabulary::ParseQuality;
using Kind = CorrectionTurn::Kind;

// Pages are numbered from 1 in the order given, and an empty list makes a file without pages. The
// source path is built before the name is moved away.
ParsedFile document(std::string name, std::vector<std::string> contents, ParseQuality quality = ParseQuality::FlatText) {
  ParsedFile file;
  file.source_path = "/docs/" + name;
  file.file_name = std::move(name);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    file.pages.push_back({static_cast<std::uint32_t>(i + 1), std::nullopt, std::move(contents[i])});
  }
  file.quality = quality;
  return file;
}

class CorrectionJobTest : public sessions::MeetingStoreTest {
 protected:
  // The environment variable below is a member, so it is already set when this body creates the
  // meeting.
  CorrectionJobTest() { make_meeting("m1", storage::SessionState::Processing); }

  // The job's timing journal goes to the meeting folder under this store.
  testing::ScopedEnv sessions_dir{"QUORVIL_SESSIONS_DIR", root().path().string()};

  // The callbacks hold a pointer to the fixture and record into it. That works because run()
  // drives the job to its end before it returns.
  CorrectionJobSeams seams() {
    return CorrectionJobSeams{
        .root = root(),
        .exchange = [this](std::string prompt) -> core::Task<core::Result<CorrectionTurn>> {
          // The prompt is noted before an answer is picked, so the number of prompts is the number
          // of turns asked for, failed ones included.
          prompts.push_back(prompt);
          // A turn beyond the script ends as unfinished, so a job that asks too often fails with a
          // message instead of reading an empty list.
          if (turns.empty()) co_return CorrectionTurn{Kind::Unfinished, ""};
          auto next = turns.front();
          turns.erase(turns.begin());
          co_return next;
        },
        .glossary = {},
        .glossary_limit = kScreenshotGlossaryLimit,
        .wait = [this](std::chrono::milliseconds delay) -> core::Task<void> {
          // The delay is only recorded, so retries cost no time and their lengths can be compared
          // exactly.
          waits.push_back(delay);
          co_return;
        }};
  }
  // The flag says that the meeting has files, not that they gave text. A list of unreadable files
  // with this flag is the case that ends in kNoParseableContext.
  CorrectionJobInput with_files(std::vector<ParsedFile> files) {
    CorrectionJobInput input;
    input.session_id = "m1";
    input.transcript_text = "Ana: we ship cloudbench on monday\n";
    input.parsed_files = std::move(files);
    input.has_context_files = true;
    return input;
  }
  core::Result<std::vector<CorrectionNote>> run(CorrectionJobInput input) {
    return testing::run(generate_correction_notes(std::move(input), seams()));
  }
  // Each line of the journal is one JSON value; a broken line throws and fails the test.
  std::vector<nlohmann::json> journal() {
    std::vector<nlohmann::json> lines;
    std::istringstream in(read(data("m1") / "processing-timing" / "diagnostics.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The details the job gave the event (the journal wraps them with the run's id and kind).
  const nlohmann::json* event(const std::vector<nlohmann::json>& lines, std::string_view name) {
    // The first matching line wins, and the result points into the vector passed in, so the caller
    // has to keep that vector alive while reading the details.
    for (const auto& line : lines) {
      if (line.value("event", "") != name) continue;
      const auto& details = line.at("details");
      return details.contains("details") ? &details.at("details") : &details;
    }
    return nullptr;
  }

  std::vector<core::Result<CorrectionTurn>> turns;
  std::vector<std::string> prompts;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(CorrectionJobTest, AFencedAnswerGivesTheNotesAndTheJournalRecordsTheRun) {
  // The array is found although prose and a fence surround it. The kind comes as an object with a
  // null value, which is accepted like the plain string "term".
  turns = {CorrectionTurn{Kind::Completed,
                          "Here you go:\n```json\n[{\"original\":\"cloudbench\",\"corrected\":\"Clawbench\","
                          "\"reason\":\"slides\",\"vocabulary\":{\"term\":null}}]\n```"}};
  auto notes = run(with_files({document("deck.pptx", {"Clawbench launch"}),
                               document("scan.png", {}, ParseQuality::FilenameOnly)}));
  ASSERT_TRUE(notes) << notes.error().message;
  ASSERT_EQ(notes->size(), 1U);
  EXPECT_EQ((*notes)[0].corrected, "Clawbench");
  EXPECT_EQ((*notes)[0].vocabulary, NoteVocabularyKind::Term);
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_NE(prompts[0].find("\n--- deck.pptx ---\nClawbench launch\n"), std::string::npos) << prompts[0];
  // A file known only by its name is left out of the prompt, yet the journal's reference_count
  // below is 2, because it counts the files given and not those used.
  EXPECT_EQ(prompts[0].find("scan.png"), std::string::npos);
  EXPECT_NE(prompts[0].find("Ana: we ship cloudbench on monday"), std::string::npos);

  auto lines = journal();
  const auto* source = event(lines, "reference_source");
  ASSERT_TRUE(source);
  EXPECT_EQ(*source, (nlohmann::json{{"has_context_files", true}}));
  const auto* result = event(lines, "correction_result");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (nlohmann::json{{"success", true}, {"count", 1}, {"reference_count", 2}}));
  const auto* finished = event(lines, "processing_finished");
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->value("reached_end", false), true) << *finished;
}

TEST_F(CorrectionJobTest, ACertificateFailureIsTriedThreeTimes) {
  const CorrectionTurn tls{Kind::Failed, std::string(kCertificateVerificationError)};
  turns = {tls, tls, tls};
  auto notes = run(with_files({document("a.md", {"Clawbench"})}));
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().message, kCorrectionNoSecureConnection);
  EXPECT_EQ(prompts.size(), 3U);
  // Three tries have two pauses between them, 250 ms and then 1000 ms; there is no wait after the
  // last failure.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(1000)}));

  // One failure followed by an answer is enough to succeed, and an empty array is a valid answer
  // that means no corrections. The earlier prompts and waits are still recorded, which is why they
  // were checked before this run.
  turns = {tls, CorrectionTurn{Kind::Completed, "[]"}};
  auto retried = run(with_files({document("a.md", {"Clawbench"})}));
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_TRUE(retried->empty());
}

TEST_F(CorrectionJobTest, EachFailedTurnOrAnswerEndsWithItsMessage) {
  // A failed exchange passes its text on behind a prefix, while a turn that failed by itself hides
  // its text ("quota") behind the general message. For answers the order of checks shows: no
  // bracket pair in the right order, then invalid JSON, which includes a repeated key, then
  // entries without the required fields.
  const std::vector<std::pair<core::Result<CorrectionTurn>, std::string>> cases = {
      {core::fail("connection refused"), std::string(kCorrectionFailedPrefix) + "connection refused"},
      {CorrectionTurn{Kind::Failed, "quota"}, std::string(kCorrectionIncomplete)},
      {CorrectionTurn{Kind::Unfinished, ""}, std::string(kCorrectionIncomplete)},
      {CorrectionTurn{Kind::Completed, "nothing to fix"}, std::string(kNoArrayInAnswer)},
      {CorrectionTurn{Kind::Completed, "] then ["}, std::string(kNoArrayInAnswer)},
      {CorrectionTurn{Kind::Completed, "[{\"original\": }]"}, std::string(kAnswerInvalidJson)},
      {CorrectionTurn{Kind::Completed, "[{\"original\":\"a\",\"original\":\"b\",\"corrected\":\"c\"}]"},
       std::string(kAnswerInvalidJson)},
      {CorrectionTurn{Kind::Completed, "[{\"original\":\"a\"}]"}, std::string(kAnswerInvalidEntries)},
  };
  for (const auto& [turn, message] : cases) {
    turns = {turn};
    auto notes = run(with_files({document("a.md", {"Clawbench"})}));
    ASSERT_FALSE(notes) << message;
    EXPECT_EQ(notes.error().message, message);
  }
  const auto lines = journal();
  // The journal collects all the runs and the lookup returns the first match, so this is the
  // record of the refused connection.
  const auto* result = event(lines, "correction_result");
  ASSERT_TRUE(result);
  // The journal keeps counters only: a failure's count (null) is left out.
  EXPECT_EQ(*result, (nlohmann::json{{"success", false}, {"reference_count", 1}}));
}

TEST_F(CorrectionJobTest, WithoutReferencesTheFallbackNotesStandAndNothingUsableFails) {
  CorrectionJobInput input;
  input.session_id = "m1";
  input.transcript_text = "x";
  input.fallback_notes = std::vector<CorrectionNote>{vocabulary::new_user_spelling_note("Jon", "John")};
  // The input is passed by copy, so its fallback notes can still be compared and its id changed
  // for the last case.
  auto fallback = run(input);
  ASSERT_TRUE(fallback) << fallback.error().message;
  EXPECT_EQ(*fallback, *input.fallback_notes);
  // Without references the model is not asked at all.
  EXPECT_TRUE(prompts.empty());

  auto unusable = run(with_files({document("scan.png", {}, ParseQuality::FilenameOnly)}));
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().message, kNoParseableContext);

  // The input still has its fallback notes, so the refusal shows that the meeting id is checked
  // before they are used.
  input.session_id = "a:b";
  auto bad = run(input);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, kInvalidMeetingIdentifier);
}

TEST_F(CorrectionJobTest, AGlossaryPastItsBoundFailsTheJobAndIsLogged) {
  auto slow = seams();
  // The lambda captures nothing, so the coroutine stays valid while it is suspended. It sleeps for
  // an hour against a bound of 20 ms, so only the bound can end the job.
  slow.glossary = [](std::filesystem::path) -> core::Task<core::Result<std::optional<ParsedFile>>> {
    co_await core::sleep_for(std::chrono::hours(1));
    co_return std::optional<ParsedFile>{};
  };
  slow.glossary_limit = std::chrono::milliseconds(20);
  CorrectionJobInput input;
  input.session_id = "m1";
  auto notes = testing::run(generate_correction_notes(input, slow));
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().message, kScreenshotTerminologyTimedOut);
  // The whole file is parsed as one value, so this also checks that just one event was logged.
  auto logged = nlohmann::json::parse(read(data("m1") / "visual-context" / "diagnostics.jsonl"));
  EXPECT_EQ(logged.at("event"), "glossary_failed");
  // The job stops before it has a correction result to record. The temporary journal is gone after
  // this statement, which is harmless for a comparison with null.
  EXPECT_EQ(event(journal(), "correction_result"), nullptr);
}

TEST(CorrectionAnswerTest, TheVocabularyKindOfAnAnswerElement) {
  // A missing key leaves the kind unset, while a key with a value that is not understood gives
  // Ordinary. The object form counts only with a null value: {"name":null} is a name, {"term":1}
  // is not a term.
  const std::vector<std::pair<const char*, std::optional<NoteVocabularyKind>>> cases = {
      {R"({"original":"a","corrected":"b"})", std::nullopt},
      {R"({"original":"a","corrected":"b","vocabulary":"name"})", NoteVocabularyKind::Name},
      {R"({"original":"a","corrected":"b","vocabulary":{"name":null}})", NoteVocabularyKind::Name},
      {R"({"original":"a","corrected":"b","vocabulary":{"term":1}})", NoteVocabularyKind::Ordinary},
      {R"({"original":"a","corrected":"b","vocabulary":"place"})", NoteVocabularyKind::Ordinary},
      {R"({"original":"a","corrected":"b","vocabulary":null})", NoteVocabularyKind::Ordinary},
      {R"({"original":"a","corrected":"b","vocabulary":[1]})", NoteVocabularyKind::Ordinary},
  };
  for (const auto& [text, kind] : cases) {
    auto note = note_from_answer_value(core::Json::parse(text));
    ASSERT_TRUE(note) << text;
    EXPECT_EQ(note->vocabulary, kind) << text;
    EXPECT_EQ(note->reason, "");
  }
  EXPECT_FALSE(note_from_answer_value(core::Json::parse(R"({"original":"a"})")));
  // This parser is lenient: the 3 is dropped and the valid element kept, and a broken array gives
  // an empty list instead of an error.
  EXPECT_EQ(parse_correction_notes_answer(R"(x [{"original":"a","corrected":"b"}, 3] y)").size(), 1U);
  EXPECT_TRUE(parse_correction_notes_answer("[oops]").empty());
}

TEST(CorrectionAnswerTest, PagesPastTheBudgetAreCountedInTheNotice) {
  // The first two pages use 40000 characters, so the third is cut from 15000 to 10000 and the
  // total reaches 50000. The fourth page and the only page of later.md no longer fit; these are
  // the two counted, and the shortened page is not.
  auto big = document("minutes.docx", {std::string(20000, 'a'), std::string(20000, 'b'), std::string(15000, 'c'),
                                       std::string(5000, 'd')});
  big.pages[1].title = "Budget";
  auto later = document("later.md", {"e"});
  auto section = build_reference_documents_section({big, later});
  EXPECT_EQ(section.truncated_pages, 2U);
  EXPECT_EQ(section.truncated_notice, "\n(2 more pages truncated due to size limit)\n");
  EXPECT_TRUE(section.text.ends_with(section.truncated_notice));
  EXPECT_NE(section.text.find("Page 2: Budget\n"), std::string::npos);
  EXPECT_NE(section.text.find(std::string(10000, 'c') + "\n"), std::string::npos);
  EXPECT_EQ(section.text.find(std::string(10001, 'c')), std::string::npos);
  // A document with no page inside the budget does not even get its heading.
  EXPECT_EQ(section.text.find("later.md"), std::string::npos);

  // The text is four bytes long, as the last letter takes two. A limit of 3 would split that
  // letter, so the cut moves back to "ab"; no notice follows, because a shortened page is not
  // counted.
  auto multibyte = document("é.md", {"ab\xC3\xA9"});
  EXPECT_EQ(build_reference_documents_section({multibyte}, 3).text, "Reference documents:\n\n--- é.md ---\nab\n");
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
