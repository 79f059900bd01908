// The citations file: both written forms byte for byte, the reading rules of every member,
// and the loader's answers for a missing, empty or malformed file.
#include "summary/summary_citations.h"

#include <gtest/gtest.h>

#include "support/meeting_fixture.h"

namespace quorvil::summary {
namespace {

// Fixes the line ids and quotes so that the cases differ only in bullet text, action flag and
// passages. An absent passages value and an empty vector are two different inputs: the first
// writes no member, the second writes "passages":[].
SummaryCitationItem item(std::string bullet, bool action, std::optional<std::vector<CitationPassage>> passages) {
  return SummaryCitationItem{std::move(bullet), {"l1", "l2"}, {"we ship"}, action, std::move(passages)};
}

TEST(SummaryCitationsTest, CompactFormLeavesOutFalseActionItemsAndMissingPassages) {
  const std::vector<SummaryCitationItem> items = {
      item("Ship \"v2\"\nsoon", false, std::nullopt),
      item("Ask Ana", true, std::vector<CitationPassage>{}),
      item("Fix the bug ünd more", false, std::vector<CitationPassage>{{"l1", 3, 9, "we ship"}}),
  };
  // The first item shows both omissions at once, since its flag is false and its passages are
  // absent. The second writes both members, because a present list is kept even when empty. Quotes
  // and line breaks are escaped, while ü stays as its own UTF-8 bytes.
  EXPECT_EQ(summary_citations_compact(items).value(),
            R"({"items":[{"bulletText":"Ship \"v2\"\nsoon","lineIds":["l1","l2"],"quotes":["we ship"]},)"
            R"({"bulletText":"Ask Ana","lineIds":["l1","l2"],"quotes":["we ship"],"actionItem":true,"passages":[]},)"
            R"({"bulletText":"Fix the bug ünd more","lineIds":["l1","l2"],"quotes":["we ship"],)"
            R"("passages":[{"lineId":"l1","startUtf16":3,"endUtf16":9,"quote":"we ship"}]}]})");
}

TEST(SummaryCitationsTest, IndentedFormIsThePrettyPrintersLayout) {
  // An empty list closes on the same line, where a list with entries gives each entry its own
  // line. The text ends at the brace with no line break after it.
  EXPECT_EQ(summary_citations_indented({}).value(), "{\n  \"items\": []\n}");
  const std::vector<SummaryCitationItem> items = {
      SummaryCitationItem{"a\"b", {}, {"q"}, true, std::vector<CitationPassage>{}}};
  // Each level adds two spaces. The empty lineIds and passages stay as [] at any depth, while the
  // one quote is enough to open its list over three lines.
  EXPECT_EQ(summary_citations_indented(items).value(),
            "{\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"bulletText\": \"a\\\"b\",\n"
            "      \"lineIds\": [],\n"
            "      \"quotes\": [\n"
            "        \"q\"\n"
            "      ],\n"
            "      \"actionItem\": true,\n"
            "      \"passages\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(SummaryCitationsTest, BothFormsReadBackToTheSameItems) {
  // The three items cover absent, empty and filled passages. The last one also starts at
  // 18446744073709551615, the largest unsigned 64-bit value, and ends at 0, so the reader has to
  // keep the full range and must not demand that start comes before end.
  const std::vector<SummaryCitationItem> items = {
      item("one", false, std::nullopt), item("two", true, std::vector<CitationPassage>{}),
      item("three", false, std::vector<CitationPassage>{{"l2", 18446744073709551615ull, 0, "x"}})};
  for (auto written : {summary_citations_compact(items).value(), summary_citations_indented(items).value()}) {
    auto read = parse_summary_citations(written);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, items) << written;
  }
}

TEST(SummaryCitationsTest, ReadingRules) {
  // The closing brace is left off on purpose: each case adds its own member after the comma and
  // then closes the object.
  const std::string base = R"({"bulletText":"b","lineIds":[],"quotes":[])";
  struct Case {
    std::string text;
    std::optional<std::string> error;  // a part of the message; none when the text is read
  };
  // Unknown keys are skipped at both levels, so "Items" is no spelling of items and the answer is
  // a missing field. Null is allowed for passages but not for actionItem. Offsets must be written
  // as whole numbers: 1.0 and 1e2 are refused although their values are whole, and
  // 18446744073709551616, one above the 64-bit limit, is reported as floating point too. White
  // space may follow the document, but nothing else may.
  const Case cases[] = {
      {R"({"items":[]})", std::nullopt},
      {R"({"items":[)" + base + R"(,"passages":null}]})", std::nullopt},
      {R"({"items":[)" + base + R"(,"extra":{"deep":[1,2]}}],"other":1})", std::nullopt},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":9,"endUtf16":2,"quote":"q"}]}]})",
       std::nullopt},
      {R"({"items":[]})" "\n\r\n \t", std::nullopt},
      {R"({"Items":[]})", "missing field `items`"},
      {"", "parse error"},
      {R"({"items":[]}x)", "parse error"},
      {R"({"items":[]}{})", "parse error"},
      {R"({"items":[{"bulletText":"a","bulletText":"b","lineIds":[],"quotes":[]}]})", "duplicate field `bulletText`"},
      {R"({"items":[{"bulletText":"a","lineIds":[]}]})", "missing field `quotes`"},
      {R"({"items":[)" + base + R"(,"actionItem":null}]})", "invalid type: null, expected a boolean"},
      {R"({"items":[)" + base + R"(,"passages":{}}]})", "expected a sequence"},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":-1,"endUtf16":2,"quote":"q"}]}]})",
       "integer `-1`"},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":1.0,"endUtf16":2,"quote":"q"}]}]})",
       "floating point `1.0`"},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":1e2,"endUtf16":2,"quote":"q"}]}]})",
       "floating point"},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":18446744073709551616,"endUtf16":2,"quote":"q"}]}]})",
       "floating point"},
      {R"({"items":[)" + base + R"(,"passages":[{"lineId":"l","startUtf16":1,"endUtf16":2}]}]})", "missing field `quote`"},
  };
  for (const auto& c : cases) {
    auto read = parse_summary_citations(c.text);
    if (!c.error) {
      EXPECT_TRUE(read) << c.text << ": " << read.error().message;
    } else {
      // This must stop the test before error() is called on a result that holds items instead.
      ASSERT_FALSE(read) << c.text;
      EXPECT_NE(read.error().message.find(*c.error), std::string::npos) << c.text << ": " << read.error().message;
    }
  }
}

TEST(SummaryCitationsTest, UnknownKeysAndNullPassagesAreNotWrittenBack) {
  // Three members vanish on the way through: the unknown note, the null passages and the false
  // actionItem. Reading and then writing therefore brings a file to the shortest form and need not
  // give back its bytes.
  auto read = parse_summary_citations(
      R"({"items":[{"note":1,"bulletText":"b","lineIds":["x"],"quotes":[],"passages":null,"actionItem":false}]})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(summary_citations_compact(*read).value(), R"({"items":[{"bulletText":"b","lineIds":["x"],"quotes":[]}]})");
}

// Adds nothing to the shared meeting store fixture, but gives the loader tests a suite name of
// their own.
class SummaryCitationsFileTest : public sessions::MeetingStoreTest {};

TEST_F(SummaryCitationsFileTest, LoaderAnswers) {
  make_meeting("m1", storage::SessionState::Ready);
  EXPECT_EQ(summary_citations_path(root(), "m1"), data("m1") / "summary_citations.json");
  // No file, no meeting folder: no citations and no error.
  EXPECT_EQ(load_summary_citations(root(), "m1").value(), std::vector<SummaryCitationItem>{});
  EXPECT_EQ(load_summary_citations(root(), "missing").value(), std::vector<SummaryCitationItem>{});

  // An existing file without content is a JSON error, unlike an absent file, which counts as no
  // citations.
  write(data("m1") / "summary_citations.json", "");
  auto empty = load_summary_citations(root(), "m1");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), storage::SessionStorageError::Kind::Json);
  EXPECT_TRUE(empty.error().message().starts_with("JSON error: ")) << empty.error().message();
  // The parser's position has to survive the conversion into the storage error, so that the
  // message can point into the file.
  EXPECT_NE(empty.error().message().find("line 1, column"), std::string::npos) << empty.error().message();

  const std::string text = R"({"items":[{"bulletText":"b","lineIds":[],"quotes":[],"passages":null}]})";
  write(data("m1") / "summary_citations.json", text);
  auto items = load_summary_citations(root(), "m1");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_FALSE((*items)[0].passages);
  // Loading must not rewrite the file. The text still holds its "passages":null, which the writer
  // would have left out.
  EXPECT_EQ(read(data("m1") / "summary_citations.json"), text);
}

}  // namespace
}  // namespace quorvil::summary
