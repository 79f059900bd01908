// The term correction pass on meeting folders: which batches it refuses and with what, the
// files it answers and their order, that it writes nothing, the stamps that catch a writer
// meanwhile, and the spelling projection it records.
#include "vocabulary_commands/term_correction.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/sha256.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "vocabulary_commands/term_correction_meeting.h"

namespace quorvil::vocabulary_commands {
namespace {

using correction_fixture::akme_request;
using correction_fixture::TermCorrectionMeeting;

// Runs the pass on a meeting made afresh for each test and checks the replacements it returns
// against the files on disk. Most tests prepare files, call run, then read the answer by relative
// path or compare the error's detail. Since the pass only answers replacements, a test can run it
// repeatedly on the same folder, and the table-driven ones do; those that need a clean start
// remove the folder and make the meeting again. The last tests pin down the stamp byte by byte and
// which files the spelling projection lists.
class TermCorrectionPassTest : public TermCorrectionMeeting {};

std::vector<std::string> variants(int count) {
  std::vector<std::string> out;
  // Gives "Akma", "Akmb" and so on, distinct even when case is ignored, so the count alone decides
  // the cases of eight and nine. From five up the list includes "Akme", the original of those
  // requests. Past 26 the characters would no longer be letters.
  for (int i = 0; i < count; ++i) out.push_back(fmt::format("Akm{}", static_cast<char>('a' + i)));
  return out;
}

TEST_F(TermCorrectionPassTest, RefusesInvalidBatchesAndLetsTheValidOnesThrough) {
  struct Case {
    const char* name;
    std::vector<TermCorrectionRequest> requests;
    bool valid;
  };
  const std::string forty_nine(49, 'a');
  // Pairs of cases stand on either side of a limit. A variant is compared with canonical by exact
  // case ("ACME" passes, "Acme" does not), but with the other variants ignoring case. "Jon" is
  // refused for "Jon Smith" because it is a whole word there: corrected text would match again and
  // grow to "Jon Smith Smith". "Smi" is no whole word, so it passes. For the length, "aaaa b c d "
  // is 11 characters and 38 more make 49, in five words.
  const Case cases[] = {
      {"no requests", {}, false},
      {"two meetings", {akme_request(), {"m2", "Akme", "Acme", {"Akme"}}}, false},
      {"eight variants", {{"m1", "Akme", "Acme", variants(8)}}, true},
      {"nine variants", {{"m1", "Akme", "Acme", variants(9)}}, false},
      {"a variant spelled like canonical", {{"m1", "Akme", "Acme", {"Acme"}}}, false},
      {"variant differing only in case from canonical", {{"m1", "Akme", "Acme", {"ACME"}}}, true},
      {"two variants equal ignoring case", {{"m1", "Akme", "Acme", {"Akme", "AKME"}}}, false},
      {"a variant standing in canonical", {{"m1", "Jon", "Jon Smith", {"Jon"}}}, false},
      {"the second word of canonical", {{"m1", "Smith", "Jon Smith", {"Smith"}}}, false},
      {"the first letters of a word of canonical", {{"m1", "Smi", "Jon Smith", {"Smi"}}}, true},
      {"canonical ignoring case", {{"m1", "jon smith", "Jon Smith", {"jon smith"}}}, true},
      {"no variants and another original", {{"m1", "Akme", "Acme", {}}}, false},
      {"no variants and no confirming draft", {{"m1", "Acme", "Acme", {}}}, false},
      {"two spaces", {{"m1", "Akme", "Jon  Smith", {"Akme"}}}, false},
      {"six words", {{"m1", "Akme", "a b c d e f", {"Akme"}}}, false},
      {"fifty characters", {{"m1", "Akme", forty_nine + "a", {"Akme"}}}, false},
      {"forty-nine characters, five words", {{"m1", "Akme", "aaaa b c d " + std::string(38, 'e'), {"Akme"}}}, true},
  };
  for (const auto& c : cases) {
    auto result = run(c.requests);
    if (c.valid) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message();
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    // The detail is compared so that a refusal for another reason, such as a busy meeting, does
    // not count.
    EXPECT_EQ(result.error().detail(), kInvalidCorrection) << c.name;
  }
}

TEST_F(TermCorrectionPassTest, AConfirmingDraftLetsACorrectionWithoutVariantsThrough) {
  meeting_vocabulary::VocabularyEdits edits;
  // The same request without this draft is refused in the table above; the draft's spelling
  // matches both its original and its canonical, "Acme".
  edits.drafts = {{"Acme", "Acme", "Acme", vocabulary::SessionTermKind::Term, false}};
  write(data("m1") / "vocabulary_edits.json", *meeting_vocabulary::write_vocabulary_edits_json(edits));
  auto result = run({{"m1", "Acme", "Acme", {}}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(paths(*result).back(), "data/vocabulary_edits.json");
}

TEST_F(TermCorrectionPassTest, ABusyMeetingIsRefused) {
  using storage::SessionState;
  const std::pair<SessionState, bool> states[] = {{SessionState::Recording, true}, {SessionState::Paused, true},
                                                  {SessionState::Processing, true}, {SessionState::Executing, true},
                                                  {SessionState::Ready, false}, {SessionState::Completed, false}};
  for (const auto& [state, busy] : states) {
    // Making "m1" again with the next state lets one test go through the states.
    make_meeting("m1", state);
    auto result = run({akme_request()});
    // True only for a refusal as busy. For Ready and Completed it therefore says that busy is not
    // the answer, not that the pass succeeds.
    EXPECT_EQ(!result && result.error().detail() == kMeetingBusy, busy) << static_cast<int>(state);
  }
}

TEST_F(TermCorrectionPassTest, AnswersEveryFileInOrderAndWritesNothing) {
  struct Case {
    const char* name;
    void (*prepare)(const TermCorrectionMeeting&);
    std::vector<std::string> paths;
  };
  // The summary's files come first in the answer, and as a block: with no summary document, none
  // of the five is answered.
  const std::vector<std::string> summary = {"summary.md", "data/notes.json", "data/summary_citations.json",
                                            "data/summary_speaker_revision.json", "data/summary_document.json"};
  auto with = [&](std::vector<std::string> middle) {
    std::vector<std::string> out = summary;
    out.insert(out.end(), middle.begin(), middle.end());
    return out;
  };
  const Case cases[] = {
      {"everything", [](const TermCorrectionMeeting& m) { m.add_everything(); },
       with({"data/summary_preview.json", "data/vocabulary.json", "data/user_correction_notes.json", "transcript.md",
             "data/todos.json", "todos.md", "data/all_action_items.json", "data/vocabulary_edits.json"})},
      {"only the transcript", [](const TermCorrectionMeeting&) {},
       {"data/vocabulary.json", "data/user_correction_notes.json", "transcript.md", "data/vocabulary_edits.json"}},
      {"to-dos without action items", [](const TermCorrectionMeeting& m) { m.add_todos(false); },
       {"data/vocabulary.json", "data/user_correction_notes.json", "transcript.md", "data/todos.json", "todos.md",
        "data/vocabulary_edits.json"}},
  };
  for (const auto& c : cases) {
    // Clears the files of the case before and the constructor's note of the model's, so the user's
    // notes answered here come from the request alone.
    std::filesystem::remove_all(folder("m1"));
    TermCorrectionMeeting::make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "Akme ships the release.", "Bo")});
    c.prepare(*this);
    // Taken after the preparation, so a difference later can only come from the pass.
    const auto before = files();
    auto result = run({akme_request()});
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    EXPECT_EQ(paths(*result), c.paths) << c.name;
    EXPECT_EQ(files(), before) << c.name;
  }
}

TEST_F(TermCorrectionPassTest, AnyOneFileMissingStillWritesNothing) {
  add_everything();
  // The fixture does not prepare these itself; writing them makes their removal below a real
  // change instead of a case already covered.
  write(folder("m1") / "transcript.md", "Bo: Akme ships the release.\n");
  write(data("m1") / "user_correction_notes.json", "[]");
  write(data("m1") / "vocabulary.json", "[]");
  write(data("m1") / "transcript.json", "[]");
  const auto everything = files();
  for (const auto path : kStampedPaths) {
    for (const auto& [name, bytes] : everything) {
      // Puts back what the round before removed, so one prepared file at a time is missing. Paths
      // absent from the start have no bytes and stay absent.
      if (bytes) write(folder("m1") / name, *bytes);
    }
    std::filesystem::remove(folder("m1") / std::string(path));
    const auto before = files();
    auto result = run({akme_request()});
    EXPECT_EQ(files(), before) << path;
    if (path == "session.json") {  // the meeting is gone
      EXPECT_FALSE(result) << path;
      continue;
    }
    // A document whose published files are not all there is no document: the summary left is
    // of the older form.
    const bool summary_file = std::ranges::find(kSummaryGroup, path) != kSummaryGroup.end();
    // Losing a file of the summary group may end in this refusal or still give a result; a result
    // then has to meet the checks below like any other.
    if (summary_file && !result) {
      EXPECT_EQ(result.error().detail(), kLegacySummary) << path;
      continue;
    }
    ASSERT_TRUE(result) << path << ": " << result.error().message();
    const auto answered = paths(*result);
    EXPECT_EQ(answered.back(), "data/vocabulary_edits.json") << path;
    for (const auto optional : {"data/summary_preview.json", "data/todos.json", "data/all_action_items.json"}) {
      if (path == optional) {
        EXPECT_EQ(std::ranges::count(answered, std::string(optional)), 0) << path;
      }
    }
  }
}

TEST_F(TermCorrectionPassTest, CarriesTheSpellingIntoEveryText) {
  add_everything();
  auto result = run({akme_request()});
  ASSERT_TRUE(result) << result.error().message();
  // Reports a failure itself, with the path and the text found ("none" when the path is not
  // answered). It returns true either way, so the EXPECT_TRUE around each call adds no check.
  auto has = [&](std::string_view path, std::string_view text) {
    const auto* found = content(*result, path);
    EXPECT_TRUE(found && found->find(text) != std::string::npos) << path << ": " << (found ? *found : "none");
    return true;
  };
  EXPECT_TRUE(has("transcript.md", "Acme ships the release."));
  // The request names only "Akme"; this correction comes from the model's note written by the
  // constructor.
  EXPECT_TRUE(has("transcript.md", "Jon Smith asked"));
  EXPECT_TRUE(has("summary.md", "Acme ships."));
  EXPECT_TRUE(has("data/todos.json", "\"description\": \"Ask Acme about pricing\""));
  EXPECT_TRUE(has("todos.md", "Ask Acme about pricing"));
  // Compared whole, because the item is written back with defaults for the fields it lacked and in
  // a fixed order, not just with its two texts replaced.
  EXPECT_EQ(*content(*result, "data/all_action_items.json"),
            R"([{"description":"Call Acme","task_type":"general","target_files":[],"priority":"medium",)"
            R"("assignee":null,"action_category":"executable","notes":"Acme's CEO"}])");
  // The preview is not respelled: it goes from "refining" with "Akme" to complete with no content.
  EXPECT_TRUE(has("data/summary_preview.json", R"("state":"complete","content":"","references":null)"));
  EXPECT_TRUE(has("data/user_correction_notes.json", "\"original\": \"Akme\",\n    \"corrected\": \"Acme\""));
  EXPECT_TRUE(has("data/vocabulary.json", "\"term\": \"Acme\""));
  EXPECT_TRUE(has("data/vocabulary.json", "\"source\": \"user_edit\""));
  auto edits = meeting_vocabulary::parse_vocabulary_edits(*content(*result, "data/vocabulary_edits.json"));
  ASSERT_TRUE(edits) << edits.error().message;
  ASSERT_TRUE(edits->spelling_projection);
  // Exactly one pair: the model's "Jon Smyth" correction is applied to the texts but not recorded
  // as a spelling of this request.
  EXPECT_EQ(edits->spelling_projection->spellings, (std::vector<meeting_vocabulary::SpellingPair>{{"Akme", "Acme"}}));
}

TEST_F(TermCorrectionPassTest, AWriterMeanwhileMakesThePassStaleAndNothingChanges) {
  add_everything();
  const auto before = files();
  CorrectionHooks hooks;
  std::map<std::string, std::optional<std::string>> rewritten;
  // The hook stands for another writer, changing the transcript after the pass has read it. The
  // files are captured inside the hook, so the comparison below is with the writer's result and
  // not with the state before the run.
  hooks.before_stale_check = [&] {
    write_realtime_transcript("m1", {line("l1", "Akme ships the release today.", "Bo")});
    rewritten = files();
  };
  auto result = run({akme_request()}, hooks);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail(), kStaleCorrection);
  EXPECT_EQ(files(), rewritten);
  // Shows that the writer did change a stamped file; otherwise the equality above would prove
  // little.
  EXPECT_NE(rewritten, before);
}

TEST_F(TermCorrectionPassTest, ALaterRequestSeesTheNotesAndTermsOfAnEarlierOne) {
  // The second request starts from "Jon Smith", a spelling that exists only as the correction in
  // the model's note, not in the transcript.
  auto result = run({akme_request(), {"m1", "Jon Smith", "John Smith", {"Jon Smith"}}});
  ASSERT_TRUE(result) << result.error().message();
  auto notes = vocabulary::parse_correction_notes(*content(*result, "data/user_correction_notes.json"));
  ASSERT_TRUE(notes);
  std::vector<std::pair<std::string, std::string>> spelled;
  for (const auto& note : *notes) spelled.emplace_back(note.original, note.corrected);
  // The two steps are joined: "Jon Smyth" to "Jon Smith" to "John Smith" becomes one note from the
  // spelling first heard to the last one, so the transcript's "Jon Smyth" still matches.
  EXPECT_EQ(spelled, (std::vector<std::pair<std::string, std::string>>{{"Akme", "Acme"}, {"Jon Smyth", "John Smith"}}));
  EXPECT_NE(content(*result, "transcript.md")->find("John Smith asked about Acme pricing."), std::string::npos);
}

TEST_F(TermCorrectionPassTest, ReviewingTheDraftOfTheLastChangeKeepsItsUndoWithTheRewrittenFiles) {
  meeting_vocabulary::VocabularyEdits before;
  auto edits = before;
  edits.drafts = {{"Akme", "Akme", "Akme", vocabulary::SessionTermKind::Term, false}};
  // Records the step from no drafts to one draft as the last change, which gives `edits` the undo
  // action whose id is compared after the run.
  ASSERT_TRUE(meeting_vocabulary::record_vocabulary_undo(edits, before, std::nullopt));
  write(data("m1") / "vocabulary_edits.json", *meeting_vocabulary::write_vocabulary_edits_json(edits));
  auto result = run({akme_request()});
  ASSERT_TRUE(result) << result.error().message();
  auto after = meeting_vocabulary::parse_vocabulary_edits(*content(*result, "data/vocabulary_edits.json"));
  ASSERT_TRUE(after);
  // The request has the draft's original, so the pass takes the draft as reviewed and drops it.
  EXPECT_TRUE(after->drafts.empty());
  // The first dereference takes the result, the second the token inside it; an unchanged id means
  // the same undo is still current.
  EXPECT_EQ(**meeting_vocabulary::current_undo_token(*after), *edits.undo->action_id);
  ASSERT_TRUE(after->undo->projections);
  std::vector<std::string> recorded;
  for (const auto& file : after->undo->projections->files) recorded.push_back(file.path);
  // The edits record is answered too but is not listed, as it is the file that holds this list.
  EXPECT_EQ(recorded, (std::vector<std::string>{"data/vocabulary.json", "data/user_correction_notes.json", "transcript.md"}));
}

TEST_F(TermCorrectionPassTest, TheEditsRecordIsFoundHoweverItsPathIsSeparated) {
  const auto f = folder("m1");
  // Doubled and trailing separators must not hide the record, but the right file name in the wrong
  // folder, or in another meeting, must not match.
  const std::pair<std::filesystem::path, bool> cases[] = {
      {f / "data" / "vocabulary_edits.json", true},
      {std::filesystem::path(f.string() + "/data//vocabulary_edits.json"), true},
      {std::filesystem::path(f.string() + "//data/vocabulary_edits.json/"), true},
      {f / "vocabulary_edits.json", false},
      {folder("m2") / "data" / "vocabulary_edits.json", false},
  };
  for (const auto& [target, found] : cases) {
    // The transcript comes first with other content, so finding "e" shows that the entry was
    // chosen by its path and not by its position.
    const std::vector<FileReplacement> replacements = {{f / "transcript.md", "t"}, {target, "e"}};
    const auto* hit = find_vocabulary_edits_replacement(replacements, f);
    EXPECT_EQ(hit != nullptr, found) << target;
    if (hit) {
      EXPECT_EQ(hit->content, "e");
    }
  }
}

TEST_F(TermCorrectionPassTest, TwoHundredUserNotesAreAcceptedAndMoreAreRefused) {
  // The request adds one note, as none of the existing ones concerns "Akme": 199 + 1 = 200 is
  // accepted, 200 + 1 = 201 is refused.
  for (int existing : {199, 200}) {
    std::vector<vocabulary::CorrectionNote> notes;
    for (int i = 0; i < existing; ++i) {
      notes.push_back(vocabulary::new_user_spelling_note(fmt::format("Word{}", i), fmt::format("Wort{}", i)));
    }
    write(data("m1") / "user_correction_notes.json", vocabulary::serialize_correction_notes(notes).value());
    auto result = run({akme_request()});
    EXPECT_EQ(result.has_value(), existing + 1 <= 200) << existing;
    if (!result) {
      EXPECT_EQ(result.error().detail(), kInvalidCorrection);
    }
  }
}

TEST_F(TermCorrectionPassTest, ASummaryOfTheOlderFormIsRefused) {
  // A summary.md on its own, without the document files that add_summary_document creates beside
  // it.
  write(folder("m1") / "summary.md", "Akme ships.\n");
  auto result = run({akme_request()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail(), kLegacySummary);
}

TEST_F(TermCorrectionPassTest, TheStampCoversTheRequestAndEveryFileByPathAndLength) {
  // An empty file that exists, so the loop below meets a length of zero as well as missing files.
  write(folder("m1") / "transcript.md", "");
  const auto request = akme_request();
  core::Sha256 expected;
  // The digest starts with the request as compact JSON, so key order and spacing are part of the
  // stamp.
  expected.update(R"({"sessionId":"m1","original":"Akme","canonical":"Acme","variants":["Akme"]})");
  for (const auto path : kStampedPaths) {
    expected.update(path);
    const auto full = folder("m1") / std::string(path);
    if (!std::filesystem::exists(full)) {
      // One zero byte marks a missing file. The length is given because a string_view made from
      // "\0" alone would be empty and add nothing to the digest.
      expected.update(std::string_view("\0", 1));
      continue;
    }
    const std::string bytes = read(full);
    // A file that exists adds a 1 byte, its length in eight bytes with the lowest first, then its
    // content. For 300 bytes (0x012c) the header is 01 2c 01 followed by six zero bytes. The
    // length keeps the end of one file from being read as the start of the next.
    std::string header(9, '\0');
    header[0] = '\x01';
    for (int i = 0; i < 8; ++i) header[1 + i] = static_cast<char>((bytes.size() >> (8 * i)) & 0xff);
    expected.update(header);
    expected.update(bytes);
  }
  EXPECT_EQ(*correction_stamp(root(), request), expected.hex());
  const auto stamp = *correction_stamp(root(), request);
  // Only the file's existence changes: its part of the digest goes from a single zero byte to a 1
  // byte and a length of zero, which must be enough to change the stamp.
  write(folder("m1") / "todos.md", "");
  EXPECT_NE(*correction_stamp(root(), request), stamp);
}

TEST_F(TermCorrectionPassTest, TheProjectionRecordsOnlyGroupsWhoseTextsChange) {
  struct Case {
    const char* name;
    void (*prepare)(const TermCorrectionMeeting&);
    std::vector<std::string> recorded;
  };
  const Case cases[] = {
      {"summary and to-dos", [](const TermCorrectionMeeting& m) { m.add_everything(); },
       {"summary.md", "data/notes.json", "data/summary_document.json", "data/summary_citations.json",
        "data/summary_speaker_revision.json", "todos.md", "data/todos.json", "data/all_action_items.json"}},
      {"no todos.md", [](const TermCorrectionMeeting& m) { m.add_todos(false); }, {}},
      {"only the summary document changes",
       [](const TermCorrectionMeeting& m) { m.add_summary_document("Nothing to correct here."); }, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder("m1"));
    TermCorrectionMeeting::make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "Akme ships the release.", "Bo")});
    c.prepare(*this);
    auto result = run({akme_request()});
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    auto edits = meeting_vocabulary::parse_vocabulary_edits(*content(*result, "data/vocabulary_edits.json"));
    ASSERT_TRUE(edits);
    std::vector<std::string> recorded;
    // A record without a projection and one whose projection lists no files both count as nothing
    // recorded.
    if (edits->spelling_projection) {
      for (const auto& file : edits->spelling_projection->files) recorded.push_back(file.path);
    }
    EXPECT_EQ(recorded, c.recorded) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
