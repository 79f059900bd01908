// The meeting's vocabulary edits record: what its reader accepts and refuses, the writer's
// exact bytes and their stability, the revision and the undo token it allows.
#include "meeting_vocabulary/vocabulary_edits.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ids.h"
#include "core/sha256.h"
#include "support/meeting_fixture.h"

namespace quorvil::meeting_vocabulary {
namespace {

// One row of the reader's table. The name becomes part of the gtest name, so it must be unique and
// hold only letters, digits or underscores. A row with an error never uses its written text.
struct EditsReadCase {
  const char* name;
  std::string text;
  std::string error;  // a part of the message; empty: the text reads
  std::string written = {};  // the writer's output of what was read, when it reads
};

// Drafts and removed are written even when empty, while empty groups and a null undo or spelling
// projection are left out. Several differently worded inputs therefore come out as these same
// bytes.
constexpr std::string_view kEmptyWritten = "{\n  \"drafts\": [],\n  \"removed\": []\n}";

// Nests arrays under a key the record does not know: a depth of 2 gives "x":[[]]. The enclosing
// object is one more level, so 127 arrays make 128 levels and still read, while 128 arrays make
// 129 and are refused, even though the value would only be skipped.
std::string deep_text(int depth) {
  std::string text = R"({"drafts":[],"removed":[],"x":)";
  for (int i = 0; i < depth; ++i) text += "[";
  for (int i = 0; i < depth; ++i) text += "]";
  return text + "}";
}

// Unknown keys are skipped, but a known key given twice is refused, at the top level and inside a
// draft. Structures may also come as arrays in field order. The record itself may stop after
// removed, yet a positional undo needs all 12 values and a kind undo all four, with null for no
// previous term. Written as an object, an undo may leave out all but drafts, removed and
// expectedRevision, and the writer then fills in nulls and empty lists.
const EditsReadCase kReadCases[] = {
    {"EmptyObject", "{}", "missing field `drafts`"},
    {"NoRemoved", R"({"drafts":[]})", "missing field `removed`"},
    {"TheEmptyRecord", R"({"drafts":[],"removed":[]})", "", std::string(kEmptyWritten)},
    {"GroupsEmptyLeftOut", R"({"drafts":[],"removed":[],"groups":[],"undo":null,"spellingProjection":null})", "",
     std::string(kEmptyWritten)},
    {"UnknownKeysSkipped", R"({"drafts":[],"removed":[],"later":{"a":1}})", "", std::string(kEmptyWritten)},
    {"KeyTwice", R"({"drafts":[],"removed":[],"removed":[]})", "duplicate field `removed`"},
    {"KeyTwiceInsideDraft",
     R"({"drafts":[{"original":"a","original":"a","previous":"a","term":"a","kind":"name","fromMemory":false}],"removed":[]})",
     "duplicate field `original`"},
    {"KindCapitalised", R"({"drafts":[{"original":"a","previous":"a","term":"a","kind":"Name","fromMemory":false}],"removed":[]})",
     "unknown variant `Name`"},
    {"WrongType", R"({"drafts":[],"removed":[1]})", "invalid type"},
    {"TrailingText", R"({"drafts":[],"removed":[]} x)", "x"},
    {"TrailingSpace", "{\"drafts\":[],\"removed\":[]}\n \t", "", std::string(kEmptyWritten)},
    {"DeepNesting", deep_text(128), "recursion limit"},
    {"NestingAtTheLimit", deep_text(127), "", std::string(kEmptyWritten)},
    {"InvalidUtf8", "{\"drafts\":[],\"removed\":[\"\xff\"]}", "UTF-8"},
    {"PositionalForm", R"([[["Jon","Jon","John","name",false]],["Jo"]])", "",
     "{\n  \"drafts\": [\n    {\n      \"original\": \"Jon\",\n      \"previous\": \"Jon\",\n      \"term\": \"John\",\n"
     "      \"kind\": \"name\",\n      \"fromMemory\": false\n    }\n  ],\n  \"removed\": [\n    \"Jo\"\n  ]\n}"},
    {"PositionalUndoTooShort", R"({"drafts":[],"removed":[],"undo":[[],[]]})", "struct VocabularyUndo with 12 elements"},
    {"PositionalKindUndoWithoutPrevious",
     R"({"drafts":[],"removed":[],"undo":{"drafts":[],"removed":[],"expectedRevision":"r","kindChange":["Jon","John","name"]}})",
     "invalid length 3, expected struct VocabularyKindUndo with 4 elements"},
    {"PositionalKindUndoWhole",
     R"({"drafts":[],"removed":[],"undo":{"drafts":[],"removed":[],"expectedRevision":"r","kindChange":["Jon","John","name",null]}})",
     "",
     "{\n  \"drafts\": [],\n  \"removed\": [],\n  \"undo\": {\n    \"drafts\": [],\n    \"removed\": [],\n"
     "    \"expectedRevision\": \"r\",\n    \"actionId\": null,\n    \"libraryUndo\": null,\n    \"correction\": null,\n"
     "    \"groups\": [],\n    \"groupCorrections\": [],\n    \"added\": [],\n    \"kindChange\": {\n"
     "      \"original\": \"Jon\",\n      \"term\": \"John\",\n      \"applied\": \"name\",\n      \"previous\": null\n"
     "    }\n  }\n}"},
    {"UndoWithoutRevision", R"({"drafts":[],"removed":[],"undo":{"drafts":[],"removed":[]}})",
     "missing field `expectedRevision`"},
    {"SpellingPairOfOne",
     R"({"drafts":[],"removed":[],"spellingProjection":{"spellings":[["a"]],"files":[]}})", "invalid length 1"},
    {"SpellingPairOfThree",
     R"({"drafts":[],"removed":[],"spellingProjection":{"spellings":[["a","b","c"]],"files":[]}})", "invalid length 3"},
    {"MinimalUndo", R"({"drafts":[],"removed":[],"undo":{"drafts":[],"removed":[],"expectedRevision":"r"}})", "",
     "{\n  \"drafts\": [],\n  \"removed\": [],\n  \"undo\": {\n    \"drafts\": [],\n    \"removed\": [],\n"
     "    \"expectedRevision\": \"r\",\n    \"actionId\": null,\n    \"libraryUndo\": null,\n    \"correction\": null,\n"
     "    \"groups\": [],\n    \"groupCorrections\": [],\n    \"added\": [],\n    \"kindChange\": null\n  }\n}"},
    {"BeforeMissingOrNull",
     R"({"drafts":[],"removed":[],"spellingProjection":{"spellings":[["a","b"]],"files":[{"path":"todos.md","expected":"e"},{"path":"summary.md","before":null,"expected":"f"},{"path":"transcript.md","before":"","expected":"g"}]}})",
     "",
     "{\n  \"drafts\": [],\n  \"removed\": [],\n  \"spellingProjection\": {\n    \"spellings\": [\n      [\n        \"a\",\n"
     "        \"b\"\n      ]\n    ],\n    \"files\": [\n      {\n        \"path\": \"todos.md\",\n        \"before\": null,\n"
     "        \"expected\": \"e\"\n      },\n      {\n        \"path\": \"summary.md\",\n        \"before\": null,\n"
     "        \"expected\": \"f\"\n      },\n      {\n        \"path\": \"transcript.md\",\n        \"before\": \"\",\n"
     "        \"expected\": \"g\"\n      }\n    ]\n  }\n}"},
    {"ControlCharactersEscaped", "{\"drafts\":[],\"removed\":[\"a\\u0001\\t\\u00e9\\\"\"]}", "",
     "{\n  \"drafts\": [],\n  \"removed\": [\n    \"a\\u0001\\t\xc3\xa9\\\"\"\n  ]\n}"},
};

class VocabularyEditsReadTest : public ::testing::TestWithParam<EditsReadCase> {};

// An accepted text need not equal what is written back, as the positional rows show. What must
// hold is that the output is stable: reading it gives an equal record, and writing that record
// gives the same bytes.
TEST_P(VocabularyEditsReadTest, ReadsOrRefuses) {
  const auto& c = GetParam();
  auto edits = parse_vocabulary_edits(c.text);
  if (!c.error.empty()) {
    ASSERT_FALSE(edits) << c.name;
    // Only a fragment of the message is compared, so the rest of its wording, such as a position,
    // is left open.
    EXPECT_NE(edits.error().message.find(c.error), std::string::npos) << edits.error().message;
    return;
  }
  ASSERT_TRUE(edits) << edits.error().message;
  auto written = write_vocabulary_edits_json(*edits);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, c.written);
  auto again = parse_vocabulary_edits(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *edits);
  EXPECT_EQ(*write_vocabulary_edits_json(*again), *written);
}

INSTANTIATE_TEST_SUITE_P(Cases, VocabularyEditsReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets just three fields. The rest stay at their defaults and do not appear in the JSON, which the
// expected revision text and the written entry both rely on.
memory::MemoryEntry acme_entry() {
  memory::MemoryEntry entry;
  entry.term = "Acme";
  entry.kind = memory::MemoryEntryKind::Term;
  entry.source = memory::MemorySource::UserEdit;
  return entry;
}

// Fills the optional parts of the record and its undo, so that a part lost in writing or reading
// shows up as an inequality. The action ID is new on each call, so two records from here are not
// equal; tests copy one record instead.
VocabularyEdits full_record() {
  VocabularyEdits edits;
  edits.drafts = {{"Jon", "Jon", "John", SessionTermKind::Name, true}};
  edits.removed = {"Akme"};
  edits.groups = {{"akme", acme_entry()}};
  VocabularyUndo undo;
  undo.drafts = edits.drafts;
  // Has to come after drafts, removed and groups are set, because the revision is computed from
  // them. Setting the undo and the spelling projection later does not disturb it. If a draft were
  // added after this line, the undo would no longer fit its own record.
  undo.expected_revision = *vocabulary_edits_revision(edits);
  undo.action_id = core::new_uuid();
  undo.library_undo = "lib";
  undo.kind_change = VocabularyKindUndo{"Jon", "John", SessionTermKind::Name,
                                        SessionTerm{"Jon", "Jon", SessionTermKind::Term, vocabulary::SessionTermSource::Manual, false}};
  undo.projections = VocabularyProjectionUndo{std::string(64, 'a'), std::nullopt, 3, {{"transcript.md", "old", "e"}}};
  // This projection differs from the record's own one below, so mixing up the two in writing or
  // reading would be noticed.
  undo.spelling_projection = SpellingProjection{{{"Jon", "John"}}, {{"summary.md", std::nullopt, "f"}}};
  edits.undo = undo;
  edits.spelling_projection = SpellingProjection{{{"Akme", "Acme"}}, {}};
  return edits;
}

TEST(VocabularyEditsRecordTest, AFullRecordIsWrittenTheSameEachTimeAndReadsBack) {
  auto edits = full_record();
  auto first = write_vocabulary_edits_json(edits);
  ASSERT_TRUE(first);
  EXPECT_EQ(*write_vocabulary_edits_json(edits), *first);
  // The file text ends at the closing brace, with no newline after it.
  EXPECT_EQ(first->back(), '}');
  auto read = parse_vocabulary_edits(*first);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, edits);
  // The match ends in a line break right after the source, with no comma, so it also shows that
  // the entry has no further fields.
  EXPECT_NE(first->find("\"entry\": {\n        \"term\": \"Acme\",\n        \"kind\": \"term\",\n        \"source\": \"user_edit\"\n"),
            std::string::npos)
      << *first;
  // An unset value is written as null here, not left out. The key is in snake case, while others
  // in the same file, such as expectedRevision, are in camel case.
  EXPECT_NE(first->find("\"transcript_source\": null"), std::string::npos);
}

TEST(VocabularyEditsRecordTest, TheRevisionCoversDraftsRemovedAndGroupsOnly) {
  VocabularyEdits empty;
  // The revision is a hash of compact JSON, an array of drafts and removed. Groups are added as a
  // third element only when there are some: the empty record gives "[[],[]]" and the full one
  // below has three parts.
  EXPECT_EQ(*vocabulary_edits_revision(empty), core::sha256_hex("[[],[]]"));
  // The fixed prefix checks the hash without the help of sha256_hex, so a change in that helper
  // cannot slip through on both sides of the comparison.
  EXPECT_EQ(vocabulary_edits_revision(empty)->substr(0, 8), "643d5437");
  auto edits = full_record();
  auto revision = *vocabulary_edits_revision(edits);
  EXPECT_EQ(revision,
            core::sha256_hex(R"([[{"original":"Jon","previous":"Jon","term":"John","kind":"name","fromMemory":true}],)"
                             R"(["Akme"],[{"original":"akme","entry":{"term":"Acme","kind":"term","source":"user_edit"}}]])"));
  // The undo stores the revision it expects, so a revision that covered the undo would depend on
  // itself. Removing the undo and the projection must leave the value alone, while one more
  // removed word must change it.
  auto other = edits;
  other.undo.reset();
  other.spelling_projection.reset();
  EXPECT_EQ(*vocabulary_edits_revision(other), revision);
  other.removed.push_back("x");
  EXPECT_NE(*vocabulary_edits_revision(other), revision);
}

TEST(VocabularyEditsRecordTest, TheUndoTokenNeedsTheRevisionNoCorrectionsAndAnActionId) {
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything;
  // each works only on the record it is handed.
  struct Case {
    const char* name;
    void (*change)(VocabularyEdits&);
    bool token;
  };
  // The character case replaces the last digit with 1 if it was 0 and with 0 otherwise, so the
  // value is sure to differ. Clearing the drafts leaves the stored revision as it was but changes
  // the computed one. Dropping the spelling projection keeps the token, because the revision does
  // not cover it.
  const Case cases[] = {
      {"usable", [](VocabularyEdits&) {}, true},
      {"no undo", [](VocabularyEdits& e) { e.undo.reset(); }, false},
      {"revision one character off",
       [](VocabularyEdits& e) { e.undo->expected_revision.back() = e.undo->expected_revision.back() == '0' ? '1' : '0'; },
       false},
      {"drafts changed since", [](VocabularyEdits& e) { e.drafts.clear(); }, false},
      {"a correction",
       [](VocabularyEdits& e) {
         e.undo->correction = SessionTerm{"a", "b", SessionTermKind::Term, vocabulary::SessionTermSource::UserEdit, false};
       },
       false},
      {"a group correction",
       [](VocabularyEdits& e) {
         e.undo->group_corrections = {SessionTerm{"a", "b", SessionTermKind::Term, vocabulary::SessionTermSource::UserEdit, false}};
       },
       false},
      {"no action id", [](VocabularyEdits& e) { e.undo->action_id.reset(); }, false},
      {"projection changed", [](VocabularyEdits& e) { e.spelling_projection.reset(); }, true},
  };
  for (const auto& c : cases) {
    auto edits = full_record();
    c.change(edits);
    auto token = current_undo_token(edits);
    // Having no usable undo is not an error: the call still succeeds and holds an empty optional.
    // That is why the token below is dereferenced twice, once for the result and once for the
    // optional.
    ASSERT_TRUE(token) << c.name;
    EXPECT_EQ(token->has_value(), c.token) << c.name;
    if (c.token) {
      EXPECT_EQ(**token, *edits.undo->action_id) << c.name;
    }
  }
}

TEST(VocabularyEditsRecordTest, RecordingAnUndoOfNoChangeClearsIt) {
  auto before = full_record();
  // The copy still carries the undo from full_record(), so the first call has something to clear.
  // Recording an undo when nothing changed removes the old one instead of leaving it.
  auto after = before;
  ASSERT_TRUE(record_vocabulary_undo(after, before, std::nullopt));
  EXPECT_FALSE(after.undo);

  // Now the two records differ, and the undo must hold the earlier drafts, groups and projection,
  // which are what going back would restore.
  after.drafts.clear();
  ASSERT_TRUE(record_vocabulary_undo(after, before, std::nullopt));
  ASSERT_TRUE(after.undo);
  EXPECT_EQ(after.undo->drafts, before.drafts);
  EXPECT_EQ(after.undo->groups, before.groups);
  EXPECT_EQ(after.undo->spelling_projection, before.spelling_projection);
  // The earlier record's own undo had a library undo and projections. Their absence shows that the
  // new undo is built afresh and not copied from the old one.
  EXPECT_FALSE(after.undo->library_undo);
  EXPECT_FALSE(after.undo->projections);
  ASSERT_TRUE(after.undo->action_id);
  EXPECT_TRUE(core::canonical_uuid(*after.undo->action_id) == after.undo->action_id);
  // In the 8-4-4-4-12 form of a UUID the version digit follows eight characters, a dash, four
  // characters and a dash, which puts it at index 14.
  EXPECT_EQ((*after.undo->action_id)[14], '4');
  // The token is usable at once, so the recorded revision is that of the changed record, not of
  // the one before it.
  EXPECT_EQ(**current_undo_token(after), *after.undo->action_id);

  // The records are equal here, and the kind change alone is reason enough to keep an undo, unlike
  // the first call in this test.
  auto kind_only = before;
  ASSERT_TRUE(record_vocabulary_undo(kind_only, before, VocabularyKindUndo{"Jon", "John", SessionTermKind::Name, std::nullopt}));
  EXPECT_TRUE(kind_only.undo);
  // The added spellings are set as a whole: one name gives a list of one, and no value empties the
  // list again.
  set_undo_added_spelling(kind_only, "John");
  EXPECT_EQ(kind_only.undo->added, std::vector<std::string>{"John"});
  set_undo_added_spelling(kind_only, std::nullopt);
  EXPECT_TRUE(kind_only.undo->added.empty());
}

TEST(VocabularyEditsRecordTest, DroppingReviewedDraftsKeepsTheUndoUsableOnlyWhenItsDraftsStay) {
  VocabularyEdits before;
  before.drafts = {{"Jon", "Jon", "Jon", SessionTermKind::Name, false}};
  auto edits = before;
  // The undo recorded next holds only the Jon draft, since Akme was added by the change itself.
  // The cases below depend on that difference.
  edits.drafts.push_back({"Akme", "Akme", "Acme", SessionTermKind::Term, false});
  ASSERT_TRUE(record_vocabulary_undo(edits, before, std::nullopt));

  auto none = edits;
  // False is also the answer when no draft matched, and then the record stays exactly as it was,
  // undo included.
  EXPECT_FALSE(*drop_vocabulary_drafts(none, {"Nobody"}));
  EXPECT_EQ(none, edits);

  auto new_draft = edits;  // the draft the change made is not among the undo's drafts
  // Drafts are matched without regard to case. Removing one changes the revision, so for the token
  // to survive the undo must have been given the new revision as well.
  EXPECT_TRUE(*drop_vocabulary_drafts(new_draft, {"AKME"}));
  EXPECT_EQ(new_draft.drafts.size(), 1u);
  EXPECT_TRUE(current_undo_token(new_draft)->has_value());

  auto old_draft = edits;  // the undo's own draft goes: the undo no longer fits
  // One draft is left in this case too, but it is Akme, and the undo would bring back the Jon
  // draft just dropped. The token is therefore gone and the result is false.
  EXPECT_FALSE(*drop_vocabulary_drafts(old_draft, {"jon"}));
  EXPECT_EQ(old_draft.drafts.size(), 1u);
  EXPECT_FALSE(current_undo_token(old_draft)->has_value());
}

class VocabularyEditsFileTest : public sessions::MeetingStoreTest {};

TEST_F(VocabularyEditsFileTest, AMissingFileIsTheEmptyRecordAndADamagedOneIsAJsonError) {
  make_meeting("m1", storage::SessionState::Completed);
  auto missing = load_vocabulary_edits(root(), "m1");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, VocabularyEdits{});
  EXPECT_FALSE(current_undo_token(*missing)->has_value());

  // An empty object is valid JSON but lacks the required drafts, so it counts as damaged and not
  // as an empty record. The load leaves the file as it found it.
  write(data("m1") / "vocabulary_edits.json", "{}");
  auto damaged = load_vocabulary_edits(root(), "m1");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), storage::SessionStorageError::Kind::Json);
  EXPECT_EQ(read(data("m1") / "vocabulary_edits.json"), "{}");

  // A directory in place of the file exists but cannot be read as one, which gives an Io error and
  // sets this case apart from both a missing file and bad JSON.
  std::filesystem::create_directories(data("m2") / "vocabulary_edits.json");
  auto unreadable = load_vocabulary_edits(root(), "m2");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), storage::SessionStorageError::Kind::Io);
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
