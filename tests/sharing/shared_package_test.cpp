// The shared meeting package: its check over a table of packages (each failure text and the
// limits around it), the passage reference form, the reader's refusals and both writers
// byte for byte.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "sharing/package_validation.h"
#include "sharing/shared_package.h"

namespace quorvil::sharing {
namespace {

using summary::CitationPassage;
using summary::SummaryCitationItem;

// "😀" is one character outside the Basic Multilingual Plane: two UTF-16 code units.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// Passes the check as it stands, so a case fails only through its own change. The offsets in the
// cases rest on these texts: L1 is 20 ASCII characters, while L2 is 4 UTF-16 units (two for the
// emoji, then "ok") though it takes 6 bytes in UTF-8. Changing either text moves the limits the
// passage cases probe.
SharedSessionPackage base_package() {
  SharedSessionPackage p;
  p.title = "Weekly sync";
  p.meeting_date = "2026-03-04";
  p.transcript = {{"L1", 0, 1000, "Ana", "Hello there everyone"}, {"L2", 1000, std::nullopt, std::nullopt, kEmoji + "ok"}};
  return p;
}

// Status and priority keep their defaults, which kWritten shows as "pending" and "medium". A case
// that needs another status sets it afterwards.
SharedTodo todo(std::string id, std::vector<std::string> utterances = {}) {
  SharedTodo t;
  t.id = std::move(id);
  t.description = "Send the notes";
  t.utterances = std::move(utterances);
  t.created_at = "2026-03-04T10:00:00Z";
  return t;
}

// The two times are plain letters, and the case with one note only passes with them, so the check
// does not ask for a date there.
SharedNote note(std::string id) { return {std::move(id), "## Summary", false, "a", "b"}; }

// Leaving out `passages` gives a citation without that member, which is not the same as an empty
// list: the writers omit the first and write `"passages":[]` for the second.
SummaryCitationItem citation(std::vector<std::string> line_ids, std::optional<std::vector<CitationPassage>> passages = {}) {
  return {"Said hello", std::move(line_ids), {}, false, std::move(passages)};
}

struct ValidationCase {
  std::string name;
  // Gets a fresh base package in place, so no case sees the change of another.
  std::function<void(SharedSessionPackage&)> change;
  std::string expected;  // empty: valid
};

// Some cases carry two faults to fix the order of the checks. Version 0 with a blank title must
// report the version, and 501 notes that all share the id "n" must report the count, not the
// repeated id. Moving a check in the validator can therefore change a verdict here without any
// rule having changed.
TEST(SharedPackageCheck, EachPackageGetsItsVerdict) {
  const std::vector<ValidationCase> cases = {
      {"the base package", [](auto&) {}, ""},
      {"version 2", [](auto& p) { p.schema_version = 2; }, "Unsupported shared session version"},
      {"version 0 before a blank title", [](auto& p) { p.schema_version = 0; p.title = " "; },
       "Unsupported shared session version"},
      {"one note only", [](auto& p) { p.transcript.clear(); p.notes = {note("n1")}; }, ""},
      {"one to-do without utterances only", [](auto& p) { p.transcript.clear(); p.todos = {todo("t1")}; }, ""},
      {"only corrections and citations",
       [](auto& p) {
         // Corrections and citations do not count as content. Without a line, a note or a to-do
         // the package is refused even though both of these lists are filled.
         p.transcript.clear();
         p.correction_notes = {{"a", "b", "c"}};
         p.summary_citations = {citation({})};
       },
       "Invalid shared session"},
      {"title of spaces", [](auto& p) { p.title = "   "; }, "Invalid shared session"},
      {"title of 240 bytes", [](auto& p) { p.title = std::string(240, 'x'); }, ""},
      {"title of 241 bytes", [](auto& p) { p.title = std::string(241, 'x'); }, "Invalid shared session"},
      {"surrounding spaces count", [](auto& p) { p.title = " " + std::string(239, 'x') + " "; }, "Invalid shared session"},
      {"date of 40 bytes", [](auto& p) { p.meeting_date = std::string(40, 'd'); }, ""},
      {"date of 41 bytes", [](auto& p) { p.meeting_date = std::string(41, 'd'); }, "Invalid shared session"},
      {"501 notes", [](auto& p) { p.notes.assign(501, note("n")); }, "Invalid shared session"},
      {"2001 to-dos", [](auto& p) { p.todos.assign(2001, todo("t")); }, "Invalid shared session"},
      {"5001 corrections", [](auto& p) { p.correction_notes.assign(5001, {"a", "b", "c"}); }, "Invalid shared session"},
      {"5001 citations", [](auto& p) { p.summary_citations.assign(5001, citation({})); }, "Invalid shared session"},
      {"30001 lines",
       [](auto& p) {
         // The ids run from L0 to L30000 without a repeat, so the number of lines is the fault and
         // not a duplicate id.
         p.transcript.clear();
         for (int i = 0; i < 30001; ++i) p.transcript.push_back({"L" + std::to_string(i), 0, {}, {}, "x"});
       },
       "Invalid shared session"},
      {"5001 passages", [](auto& p) { p.summary_citations = {citation({}, std::vector<CitationPassage>(5001))}; },
       "Too many citation passages"},
      {"passage of an unknown line", [](auto& p) { p.summary_citations = {citation({}, {{{"L9", 0, 5, "Hello"}}})}; },
       "Invalid citation passage reference"},
      {"exact passage", [](auto& p) { p.summary_citations = {citation({"L1"}, {{{"L1", 0, 5, "Hello"}}})}; }, ""},
      {"empty passage", [](auto& p) { p.summary_citations = {citation({}, {{{"L1", 3, 3, ""}}})}; },
       "Invalid citation passage range or quote"},
      {"quote in another letter case", [](auto& p) { p.summary_citations = {citation({}, {{{"L1", 0, 5, "hello"}}})}; },
       "Invalid citation passage range or quote"},
      {"passage past the end", [](auto& p) { p.summary_citations = {citation({}, {{{"L2", 0, 5, kEmoji + "ok"}}})}; },
       "Invalid citation passage range or quote"},
      {"passage splitting a surrogate pair", [](auto& p) { p.summary_citations = {citation({}, {{{"L2", 0, 1, ""}}})}; },
       "Invalid citation passage range or quote"},
      {"passage of the whole emoji", [](auto& p) { p.summary_citations = {citation({}, {{{"L2", 0, 2, kEmoji}}})}; }, ""},
      {"wrong passage before duplicate lines",
       [](auto& p) {
         // The copy repeats the id L1, and "HELLO" differs from the line's "Hello". The passage
         // text wins, so passages are checked before line ids are compared with each other.
         p.transcript.push_back(p.transcript[0]);
         p.summary_citations = {citation({}, {{{"L1", 0, 5, "HELLO"}}})};
       },
       "Invalid citation passage range or quote"},
      {"duplicate line ids", [](auto& p) { p.transcript.push_back(p.transcript[0]); },
       "Invalid shared session references or running tasks"},
      {"empty line id", [](auto& p) { p.transcript[0].id = ""; }, "Invalid shared session references or running tasks"},
      {"line id of 201 bytes", [](auto& p) { p.transcript[0].id = std::string(201, 'i'); },
       "Invalid shared session references or running tasks"},
      {"line id of 200 bytes", [](auto& p) { p.transcript[0].id = std::string(200, 'i'); }, ""},
      {"line text of 100001 bytes", [](auto& p) { p.transcript[0].text = std::string(100001, 't'); },
       "Invalid shared session references or running tasks"},
      {"an executing to-do",
       [](auto& p) {
         // Executing is the one status tried here that is refused; the base to-do passes as
         // pending.
         p.todos = {todo("t1")};
         p.todos[0].status = todos::TodoStatus::Executing;
       },
       "Invalid shared session references or running tasks"},
      {"description of 100001 bytes",
       [](auto& p) {
         // One byte more than 100,000, the same step as the line text case above. The whole
         // package stays far below the size limit, so that limit plays no part.
         p.todos = {todo("t1")};
         p.todos[0].description = std::string(100001, 'd');
       },
       "Invalid shared session references or running tasks"},
      {"utterance naming a line", [](auto& p) { p.todos = {todo("t1", {"L1"})}; }, ""},
      {"utterance passage inside the line", [](auto& p) { p.todos = {todo("t1", {"L1#passage:0:5"})}; }, ""},
      {"utterance passage with plus signs", [](auto& p) { p.todos = {todo("t1", {"L1#passage:+1:+3"})}; }, ""},
      {"utterance passage past a short line", [](auto& p) { p.todos = {todo("t1", {"L2#passage:0:5"})}; },
       "Invalid shared session references or running tasks"},
      {"utterance passage splitting a pair", [](auto& p) { p.todos = {todo("t1", {"L2#passage:1:3"})}; },
       "Invalid shared session references or running tasks"},
      {"reversed utterance passage", [](auto& p) { p.todos = {todo("t1", {"L1#passage:5:3"})}; },
       "Invalid shared session references or running tasks"},
      {"negative offset", [](auto& p) { p.todos = {todo("t1", {"L1#passage:-1:3"})}; },
       "Invalid shared session references or running tasks"},
      {"three numbers", [](auto& p) { p.todos = {todo("t1", {"L1#passage:1:2:3"})}; },
       "Invalid shared session references or running tasks"},
      {"utterance without lines",
       [](auto& p) {
         // The to-do keeps the package from being empty, so the verdict comes from "L1" naming a
         // line that is gone.
         p.transcript.clear();
         p.todos = {todo("t1", {"L1"})};
       },
       "Invalid shared session references or running tasks"},
      {"citation naming a missing line", [](auto& p) { p.summary_citations = {citation({"L7"})}; },
       "Invalid shared session references or running tasks"},
      {"two notes with one id", [](auto& p) { p.notes = {note("n1"), note("n1")}; }, "Invalid shared artifact IDs"},
      {"two to-dos with one id", [](auto& p) { p.todos = {todo("t1"), todo("t1")}; }, "Invalid shared artifact IDs"},
      {"an empty note id", [](auto& p) { p.notes = {note("")}; }, "Invalid shared artifact IDs"},
      {"a to-do id of 201 bytes", [](auto& p) { p.todos = {todo(std::string(201, 't'))}; }, "Invalid shared artifact IDs"},
      {"a note and a to-do sharing an id",
       [](auto& p) {
         // Ids must be unique within the notes and within the to-dos, but not across the two
         // lists.
         p.notes = {note("x1")};
         p.todos = {todo("x1")};
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = base_package();
    c.change(package);
    // The verdict is an error-carrying result, so its message may be read only when the check
    // failed; the branches below keep to that.
    auto verdict = validate_shared_session_package(package);
    if (c.expected.empty()) {
      EXPECT_TRUE(verdict) << verdict.error().message;
    } else {
      // A fatal assertion, because the next line reads the error. It also ends the whole test, so
      // later cases do not run once a bad package passes.
      ASSERT_FALSE(verdict);
      EXPECT_EQ(verdict.error().message, c.expected);
    }
  }
}

// Lines of at most 100,000 letters, the last one sized so that the package serialises to
// exactly `size` bytes.
SharedSessionPackage package_of_size(std::size_t size) {
  auto package = base_package();
  package.transcript.clear();
  // The serialised package with no lines gives the fixed cost of everything around the transcript.
  // What is left of `size` must be filled by lines to the byte. `size` must not be below that
  // fixed cost, since the subtraction is unsigned.
  std::size_t remaining = size - serialize_shared_session_package(package)->size();
  // The bytes of a line with empty text, 73 in all. The literal has to keep the shape the writer
  // gives such a line: four digits in the id, timestamp 0 and nulls for the end and the speaker.
  const std::size_t frame = std::string_view(R"({"id":"L0000","timestamp":0,"endTimestamp":null,"speaker":null,"text":""})").size();
  for (int i = 0; remaining > 0; ++i) {
    // Every line after the first also costs the comma before it, which makes 74 bytes.
    std::size_t own = frame + (i == 0 ? 0 : 1);
    // A line of 100,000 letters is taken only if more than 74 bytes remain after it. The next
    // round then has room for its comma, its frame and at least one letter, and `remaining - own`
    // cannot wrap below zero. Otherwise this line takes all that is left and the loop ends. For
    // four mebibytes that makes 42 lines, so the ids stay at four digits.
    std::size_t text = remaining - own > 100'000 + frame + 1 ? 100'000 : remaining - own;
    package.transcript.push_back({fmt::format("L{:04}", i), 0, {}, {}, std::string(text, 'a')});
    // Letters of plain ASCII need no escape, so each one adds exactly one byte, and `remaining`
    // reaches zero on the last line.
    remaining -= own + text;
  }
  return package;
}

// The limit itself is allowed and one byte more is refused. The two packages differ by a single
// letter in the last line, so nothing but the size can turn the verdict.
TEST(SharedPackageCheck, TheSizeLimitIsFourMebibytesOfCompactJson) {
  auto at_limit = package_of_size(kMaxPackageBytes);
  // Checks the helper before the limit is judged. If the writer's form changes and the frame above
  // no longer fits, the test stops here instead of blaming the validator.
  ASSERT_EQ(serialize_shared_session_package(at_limit)->size(), kMaxPackageBytes);
  EXPECT_TRUE(validate_shared_session_package(at_limit));
  auto over = package_of_size(kMaxPackageBytes + 1);
  ASSERT_EQ(serialize_shared_session_package(over)->size(), kMaxPackageBytes + 1);
  auto verdict = validate_shared_session_package(over);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().message, "Shared session is too large");
}

// The parser judges form only. Whether the line exists and whether the range lies inside it is
// left to the package check, so an empty line id and a range whose start is past its end are both
// read.
TEST(PassageReference, ReadsOnlyTheExactForm) {
  struct Case {
    std::string text;
    std::optional<PassageReference> expected;
  };
  // A number may carry one leading plus but needs at least one digit, and neither a minus nor a
  // space is taken. 18446744073709551615 is the largest 64-bit value and is read; one more
  // overflows and gives no reference instead of a wrapped number. A second "#passage:" or a third
  // number also refuses the whole text.
  const std::vector<Case> cases = {
      {"L1#passage:0:5", PassageReference{"L1", 0, 5}},
      {"L1#passage:+1:+3", PassageReference{"L1", 1, 3}},
      {"#passage:2:4", PassageReference{"", 2, 4}},
      {"a#passage:b#passage:1:2", std::nullopt},
      {"L1#passage:18446744073709551615:1", PassageReference{"L1", 18446744073709551615ull, 1}},
      {"L1#passage:18446744073709551616:1", std::nullopt},
      {"L1#passage:-1:3", std::nullopt},
      {"L1#passage:+:3", std::nullopt},
      {"L1#passage:1:2:3", std::nullopt},
      {"L1#passage:1", std::nullopt},
      {"L1#passage::1", std::nullopt},
      {"L1#passage:1: 2", std::nullopt},
      {"L1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_passage_reference(c.text), c.expected);
  }
}

// The exact bytes both writers must produce for written_package(), so the two have to be changed
// together. An absent end time, speaker or completion time is written as null.
// `omittedFileDependency`, `actionItem` and `summarySpeakerNamesStale` appear only when true,
// while `isEdited` is written even when false.
const std::string kWritten =
    R"({"schemaVersion":1,"title":"Weekly sync","meetingDate":"2026-03-04","transcript":[)"
    R"({"id":"L1","timestamp":0,"endTimestamp":1000,"speaker":"Ana","text":"Hello there everyone"},)"
    R"({"id":"L2","timestamp":1000,"endTimestamp":null,"speaker":null,"text":")" + kEmoji + R"(ok"}],)"
    R"("notes":[{"id":"n1","content":"## Summary","isEdited":false,"createdAt":"a","updatedAt":"b"}],)"
    R"("todos":[{"id":"t1","description":"Send the notes","status":"pending","priority":"medium",)"
    R"("utterances":["L1"],"createdAt":"2026-03-04T10:00:00Z","completedAt":null,"omittedFileDependency":true}],)"
    R"("correctionNotes":[{"original":"a","corrected":"b","reason":"c"}],)"
    R"("summaryCitations":[{"bulletText":"Said hello","lineIds":["L1"],"quotes":[]},)"
    R"({"bulletText":"Said hello","lineIds":[],"quotes":[],"actionItem":true,"passages":[]}]})";

SharedSessionPackage written_package() {
  auto p = base_package();
  p.notes = {note("n1")};
  p.todos = {todo("t1", {"L1"})};
  p.todos[0].omitted_file_dependency = true;
  p.correction_notes = {{"a", "b", "c"}};
  // The first citation has no passages member and the second has an empty list, so the round trip
  // below also proves that reading keeps the two apart.
  p.summary_citations = {citation({"L1"}), citation({}, std::vector<CitationPassage>{})};
  p.summary_citations[1].action_item = true;
  return p;
}

TEST(SharedPackageWriters, WriteTheDeclaredOrderWithFlagsOnlyWhenTrue) {
  auto package = written_package();
  auto bytes = serialize_shared_session_package(package);
  ASSERT_TRUE(bytes) << bytes.error().message;
  // Two separate writers are held to the same text: the direct one here, and the dump of the value
  // on the next line. A member added to only one of them breaks one of these two checks.
  EXPECT_EQ(*bytes, kWritten);
  EXPECT_EQ(shared_session_package_to_value(package).dump(), kWritten);
  package.summary_speaker_names_stale = true;
  // `substr(1)` drops the opening brace so that the flag can be put in front. When it is true it
  // is written as the first member, although the reader's error text lists it last.
  EXPECT_EQ(*serialize_shared_session_package(package),
            R"({"summarySpeakerNamesStale":true,)" + kWritten.substr(1));
  // Escapes come out as the value's own dump writes them; text that is not UTF-8 is refused.
  auto escaped = written_package();
  // A C++ hex escape takes every hex digit that follows it. The space after \x07 must stay, or the
  // "d" of "del" would become part of the number.
  escaped.transcript[0].text = "quote \" back \\ tab \t bell \x07 del \x7f " + kEmoji + " \u00e9";
  // This quote does not stand in L1, and the writers do not mind: they only write, and comparing
  // quotes with lines is the work of the check.
  escaped.summary_citations[1].passages = std::vector<CitationPassage>{{"L1", 0, 5, "line\nbreak"}};
  EXPECT_EQ(*serialize_shared_session_package(escaped), shared_session_package_to_value(escaped).dump());
  // The byte 0xFF cannot occur in UTF-8, so the writer has to answer with an error instead of
  // broken JSON.
  escaped.notes[0].content = "\xff";
  EXPECT_FALSE(serialize_shared_session_package(escaped));
  // What the writer wrote reads back as the same package.
  auto read = read_shared_session_package(kWritten);
  ASSERT_TRUE(read) << read.error().message;
  // Compares whole packages, so a member that the writer puts out and the reader forgets shows up
  // here.
  EXPECT_EQ(*read, written_package());
  EXPECT_FALSE(read->summary_speaker_names_stale);
}

// Unknown members are refused at the top level and in a line, but citations and their passages
// take them and drop them.
TEST(SharedPackageReader, RefusesWhatThePackageDoesNotDefineAndDropsCitationExtras) {
  struct Case {
    std::string name;
    std::string from;  // replaced once in kWritten
    std::string to;
    std::string expected;  // empty: read
  };
  // An expected text ending in "*" is compared as a prefix only. The others must match whole.
  const std::vector<Case> cases = {
      {"extra top-level member", R"({"schemaVersion":1,)", R"({"extra":1,"schemaVersion":1,)",
       "unknown field `extra`, expected one of `schemaVersion`, `title`, `meetingDate`, `transcript`, `notes`, "
       "`todos`, `correctionNotes`, `summaryCitations`, `summarySpeakerNamesStale` at line 1 column 1"},
      {"extra line member", R"("speaker":"Ana",)", R"("speaker":"Ana","confidence":1,)", "unknown field `confidence`*"},
      {"member given twice", R"("title":"Weekly sync",)", R"("title":"Weekly sync","title":"x",)",
       "duplicate field `title`*"},
      {"missing note member", R"("isEdited":false,)", "", "missing field `isEdited`*"},
      {"fractional timestamp", R"("timestamp":1000,)", R"("timestamp":1.5,)", "invalid type*"},
      {"negative timestamp", R"("timestamp":1000,)", R"("timestamp":-1,)", "invalid*"},
      {"unknown status", R"("status":"pending")", R"("status":"waiting")", "unknown variant `waiting`*"},
      {"null title", R"("title":"Weekly sync")", R"("title":null)", "invalid type: null, expected a string*"},
      {"extra citation member", R"({"bulletText":"Said hello","lineIds":["L1"],)",
       R"({"bulletText":"Said hello","note":"x","lineIds":["L1"],)", ""},
      {"extra passage member", R"("passages":[])",
       R"("passages":[{"lineId":"L1","startUtf16":0,"endUtf16":5,"quote":"Hello","score":2}])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kWritten;
    // Only the first match is replaced. `"timestamp":1000,` therefore changes L2: L1 has timestamp
    // 0, and its `endTimestamp` does not match the quoted name.
    auto at = text.find(c.from);
    // Without this stop, a case whose `from` text has left kWritten would test the unchanged
    // package.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    auto read = read_shared_session_package(text);
    if (c.expected.empty()) {
      ASSERT_TRUE(read) << read.error().message;
      // The extra member is gone when the package is written again.
      auto again = *serialize_shared_session_package(*read);
      // Searched with its quotes, because the bare word would also be found in the member name
      // "notes".
      EXPECT_EQ(again.find("\"note\""), std::string::npos);
      EXPECT_EQ(again.find("score"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(read);
    const auto& message = read.error().message;
    if (c.expected.ends_with('*')) {
      EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 1))) << message;
      // kWritten has no line breaks, so the line is 1 for each of these cases. The column depends
      // on the edit and is left open.
      EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, c.expected);
    }
    // From a value the reader knows no position, and the member given twice is already gone.
    auto value = core::Json::parse(text, nullptr, false);
    // With exceptions turned off, parsing answers a discarded value for text that is not JSON, and
    // there is then no value to hand to the second reader.
    if (value.is_discarded() || c.name == "member given twice") continue;
    // The same fault must be refused when the package arrives as an already parsed value, so both
    // ways in keep the same rules.
    auto from_value = shared_session_package_from_value(value);
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().message.find(" at line "), std::string::npos) << from_value.error().message;
  }
}

}  // namespace
}  // namespace quorvil::sharing
