// Correction notes: the merge in which the user's spellings win, the whole-word replacement,
// the regenerated Markdown files and the context-correction state.
#include "vocabulary/correction_notes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "support/meeting_fixture.h"
#include "storage/session_record.h"
#include "todos/meeting_markdown.h"
#include "vocabulary/context_correction_state.h"
#include "vocabulary/correction_text.h"

namespace quorvil::vocabulary {
namespace {

CorrectionNote note(std::string original, std::string corrected, std::string reason = "model") {
  return CorrectionNote{std::move(original), std::move(corrected), std::move(reason), std::nullopt, std::nullopt};
}

TEST(CorrectionNotesTest, TheUsersSpellingsWin) {
  struct Case {
    const char* name;
    std::vector<CorrectionNote> model, user, merged;
  };
  // The user's notes come first in the result. With the model's Jon to Jonathan and the user's jon
  // to John, the model's note goes and a new one sends Jonathan to John. A model note that ends in
  // a spelling the user replaced is redirected, so Smyth to jon becomes Smyth to John; if that
  // would map a word to itself, as John to Jon does, it is dropped.
  const std::vector<Case> cases = {
      {"redirected", {note("Jon", "Jonathan")}, {note("jon", "John", "u")},
       {note("jon", "John", "u"), new_user_spelling_note("Jonathan", "John")}},
      {"kept as is", {note("acme", "Akme")}, {note("Acme", "Acme", "u")}, {note("Acme", "Acme", "u")}},
      {"would undo the user", {note("John", "Jon")}, {note("jon", "John", "u")}, {note("jon", "John", "u")}},
      {"follows the user", {note("Smyth", "jon")}, {note("Jon", "John", "u")},
       {note("Jon", "John", "u"), note("Smyth", "John")}},
      {"unicode case", {note("\u00e4rger", "x")}, {note("\u00c4RGER", "Y", "u")},
       {note("\u00c4RGER", "Y", "u"), new_user_spelling_note("x", "Y")}},
      {"duplicates stay", {note("a", "b"), note("a", "b")}, {}, {note("a", "b"), note("a", "b")}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_correction_notes(c.model, c.user), c.merged) << c.name;
  // Here a model note is kept only if its corrected spelling is one the user chose, letter case
  // aside: x to y is dropped beside a to b, x to B stays.
  EXPECT_TRUE(merge_user_confirmed_correction_notes({note("x", "y")}, {note("a", "b", "u")}).size() == 1);
  EXPECT_EQ(merge_user_confirmed_correction_notes({note("x", "B")}, {note("a", "b", "u")}).size(), 2u);
}

TEST(CorrectionNotesTest, TheFileFormat) {
  auto notes = parse_correction_notes(R"([{"vocabulary":"Name","reason":"r","corrected":"b","original":"a","other":1}])");
  ASSERT_TRUE(notes) << notes.error().message;
  // "Name" with a capital letter is read as Ordinary, not as the kind Name.
  EXPECT_EQ((*notes)[0].vocabulary, NoteVocabularyKind::Ordinary);
  // The written form has a fixed key order, drops the unknown key "other" and spells out a missing
  // example as null.
  EXPECT_EQ(serialize_correction_notes(*notes).value(),
            "[\n  {\n    \"original\": \"a\",\n    \"corrected\": \"b\",\n    \"reason\": \"r\",\n"
            "    \"example_context\": null,\n    \"vocabulary\": \"ordinary\"\n  }\n]");
  // Refused in turn: no reason, a null reason, an object in place of the list, empty text, text
  // after the list, and a repeated key.
  for (const char* bad : {R"([{"original":"a","corrected":"b"}])", R"([{"original":"a","corrected":"b","reason":null}])",
                          R"({})", "", R"([] x)", R"([{"original":"a","original":"a","corrected":"b","reason":"r"}])"}) {
    EXPECT_FALSE(parse_correction_notes(bad)) << bad;
  }
}

TEST(CorrectionTextTest, WholeWordsLongestFirstNeverTwice) {
  struct Case {
    std::string text;
    std::vector<CorrectionNote> notes;
    std::string out;
    std::size_t count;
  };
  // Word boundaries are ASCII: the underscore keeps jon_x whole, while ñ does not protect Jon.
  // Letter case is also folded for ASCII only, so ÄRGER misses ärger here although the merge above
  // treats such pairs as equal. Text that already has the corrected spelling is kept and not
  // counted; in another case it is re-spelled whole, so "jon smith" gives "Jon Smith" and not "jon
  // Jon Smith". Of two notes for one word the first wins, and blank notes are ignored.
  const std::vector<Case> cases = {
      {"Jonathan met jon_x and Jon.", {note("Jon", "John")}, "Jonathan met jon_x and John.", 1},
      {"Jon\u00f1", {note("Jon", "John")}, "John\u00f1", 1},
      {"\u00e4rger", {note("\u00c4RGER", "\u00c4rger")}, "\u00e4rger", 0},
      {"New York is new", {note("New", "Neu"), note("New York", "NYC")}, "NYC is Neu", 2},
      {"one two", {note("one", "1"), note("ONE", "uno")}, "1 two", 1},
      {"Jon Smith and Jon", {note("Jon", "Jon Smith")}, "Jon Smith and Jon Smith", 1},
      {"jon smith", {note("Smith", "Jon Smith")}, "Jon Smith", 1},
      {"Jon Smith", {note("Smith", "Jon Smith")}, "Jon Smith", 0},
      {"Jon Doe", {note("Jon", "Jon Smith")}, "Jon Smith Doe", 1},
      {"jon and Jon", {note("jon", "Jon")}, "Jon and Jon", 1},
      {"Jon and Jon", {note("jon", "Jon")}, "Jon and Jon", 0},
      {"Jonathan", {note("Jonathan", "Jon")}, "Jon", 1},
      {"an Acme deal", {note(" Acme ", "ACME Corp")}, "an ACME Corp deal", 1},
      {"same", {note(" ", "x"), note("same", "  ")}, "same", 0},
      {"same", {}, "same", 0},
      {"", {note("a", "b")}, "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_correction_notes_to_text(c.text, c.notes), c.out) << c.text;
    EXPECT_EQ(count_correction_note_changes(c.text, c.notes), c.count) << c.text;
  }
}

// Random notes and texts of mixed scripts: the scan never fails, and the count is zero exactly
// when the text comes back unchanged.
TEST(CorrectionTextTest, CountAgreesWithApplyOnRandomTexts) {
  const std::vector<std::string> pieces = {"Jon", "jon", "JON", "Smith", " ", "  ", "_", ".", "\u00f1", "\u00c4",
                                           "\u4f1a\u8bae", "\u0416", "a", "Ab", "-", "'", "\t", "\U0001F600"};
  // The fixed seed lets a failing round come up again on the next run.
  std::mt19937 random(20261219);
  const auto text_of = [&](std::size_t most) {
    std::string text;
    for (std::size_t i = random() % (most + 1); i > 0; --i) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<CorrectionNote> notes;
    // Pieces may number zero or be only white space, so blank originals and blank corrections are
    // among the notes tried.
    for (std::size_t i = random() % 4; i > 0; --i) notes.push_back(note(text_of(3), text_of(4)));
    const std::string text = text_of(12);
    const bool unchanged = apply_correction_notes_to_text(text, notes) == text;
    EXPECT_EQ(count_correction_note_changes(text, notes) == 0, unchanged) << text;
  }
}

// The notes reader on mutated files: it answers a list or an error, and a list it reads is
// written back in the file's own form and read again unchanged.
TEST(CorrectionNotesTest, TheReaderOnMutatedFiles) {
  const std::string valid = serialize_correction_notes(
      {note("Jon", "John"), CorrectionNote{"\u4f1a\u8bae", "M\u00fcller", "r", "ctx", NoteVocabularyKind::Name}}).value();
  using namespace std::string_literals;
  // The s suffix keeps the full length; built from a plain character pointer, the string would end
  // at the NUL byte.
  const std::string alphabet = "[]{}\",:\\ nulltrue0-\u00e9\xff\x00"s;  // the NUL byte included
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = valid;
    for (std::size_t edits = 1 + random() % 4; edits > 0; --edits) {
      // The position may equal the size, so an insertion can also land behind the last byte. Edits
      // work on bytes and can split a multi-byte character.
      const std::size_t at = random() % (text.size() + 1);
      if (random() % 2 == 0 && at < text.size()) text.erase(at, 1 + random() % 3);
      else text.insert(at, 1, alphabet[random() % alphabet.size()]);
    }
    auto notes = parse_correction_notes(text);
    // An error is an accepted outcome for a damaged file; only lists that were read go on to the
    // round trip.
    if (!notes) continue;
    auto again = parse_correction_notes(serialize_correction_notes(*notes).value());
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(*again, *notes) << text;
  }
}

TEST(MeetingMarkdownTest, Renderings) {
  std::vector<storage::TranscriptLine> lines(2);
  lines[0].speaker = "Jon";
  lines[0].text = "Jon here";
  lines[1].text = "hi";
  // Notes correct the spoken text but not the speaker's name, and a line with no speaker is shown
  // as unknown.
  EXPECT_EQ(todos::render_transcript_markdown(lines, {note("Jon", "John")}), "Jon: John here\nunknown: hi\n");
  EXPECT_EQ(todos::render_todos_markdown({}, {}),
            "<!-- Generated from todos.json \u2014 manual edits will be overwritten -->\n\n# Todos\n\n_No todos yet._\n");
  todos::IpcTodoItem item;
  item.description = "Ship it";
  item.status = todos::TodoStatus::Completed;
  item.priority = todos::TodoPriority::High;
  item.error = "Jon failed";
  // The error text is corrected too, and the legend appears only when there are items.
  EXPECT_EQ(todos::render_todos_markdown({item}, {note("Jon", "John")}),
            "<!-- Generated from todos.json \u2014 manual edits will be overwritten -->\n\n# Todos\n\n"
            "- [\u2713] Ship it  (priority: high)\n      error: John failed\n"
            "\nLegend: [ ] pending  [\u25B8] executing  [\u2713] completed  [!] failed  [-] skipped\n");
}

using ContextCorrectionStateTest = sessions::MeetingStoreTest;

TEST_F(ContextCorrectionStateTest, AppliedForTheCurrentContextFiles) {
  auto record = make_meeting("m1", storage::SessionState::Ready);
  record.context_files = {"c:/docs/plan.docx", "/home/a/b.txt"};
  ASSERT_TRUE(storage::save_session_metadata(root(), record));
  auto applied = [&](const std::string& stored) {
    write(data("m1") / "context_correction.json", stored);
    return load_context_correction_state(root(), "m1");
  };
  // True despite the backslashes, the other letter case of the drive path and the repeated entry;
  // the path without a drive must match exactly, as the B.txt case shows.
  EXPECT_TRUE(applied(R"(["C:\\Docs\\PLAN.docx","/home/a/b.txt","/home/a/b.txt"])"));
  EXPECT_FALSE(applied(R"([])"));
  EXPECT_FALSE(applied(R"(["/home/a/b.txt"])"));
  EXPECT_FALSE(applied(R"(["/home/a/B.txt","c:/docs/plan.docx"])"));
  EXPECT_FALSE(applied(R"([1])"));
  EXPECT_FALSE(applied("[\"" + std::string(2 * 1024 * 1024, 'a') + "\"]"));
  EXPECT_FALSE(load_context_correction_state(root(), "../m1"));
}

}  // namespace
}  // namespace quorvil::vocabulary
