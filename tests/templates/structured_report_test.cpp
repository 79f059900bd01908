// Reading the model's structured report answer and the limits that make it usable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "templates/structured_report.h"

namespace quorvil::templates {
namespace {

using core::Json;

// The count is in units, not bytes: repeat("é", 2) is two characters but four bytes in UTF-8. The
// Limits test relies on that difference.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Items arrive as JSON rather than as a vector of strings, so a case can pass an empty list or
// blank entries. The default title lets a case vary the items alone.
Json points(Json items, std::string title = "Decisions") {
  return Json{{"kind", "points"}, {"title", std::move(title)}, {"items", std::move(items)}};
}

// Nothing here checks that the rows fit the headers, so a case can build a row that is one cell
// too short or too long.
Json table(Json headers, Json rows, std::string title = "Owners") {
  return Json{{"kind", "table"}, {"title", std::move(title)}, {"headers", std::move(headers)}, {"rows", std::move(rows)}};
}

Json answer(Json overview, Json sections) {
  return Json{{"overview", std::move(overview)}, {"sections", std::move(sections)}};
}

// The points section is at index 0 and the table at index 1. The tests below change sections by
// index, so swapping the two would change what those cases prove.
Json valid_answer() {
  // Json::array is spelled out because nlohmann turns a braced list of pairs that start with a
  // string into an object: {{"Budget", "Ana"}} would become {"Budget":"Ana"} instead of one row
  // with two cells.
  return answer(Json::array({"Launch moved to May."}),
                Json::array({points(Json::array({"Ship the beta", "Hire a designer"})),
                             table(Json::array({"Task", "Owner"}), Json::array({Json::array({"Budget", "Ana"})}))}));
}

// Parses and validates as the generation does; the message or empty when the answer is used.
std::string refusal(std::string_view reply) {
  // Shape is judged first and limits second, and a report that fails to parse is not validated.
  // Both stages can give the same message, so the returned text does not tell which of them
  // refused.
  auto report = parse_report_answer(reply);
  if (!report) return report.error().message;
  auto valid = validate_report(*report);
  return valid ? std::string() : valid.error().message;
}

TEST(StructuredReportTest, ReadsObjectArrayAndFencedForms) {
  const std::string bare = valid_answer().dump();
  // The array form is positional: the overview comes first and the sections second, without key
  // names.
  const Json array_form = Json::array({valid_answer()["overview"], valid_answer()["sections"]});
  // The closing fence may stand on its own line or follow the JSON directly, and the language tag
  // after the opening fence is optional. Each form must give the same report as the bare object.
  for (const std::string& reply :
       {bare, "  \n" + bare + "\n ", "```json\n" + bare + "\n```", "```\n" + bare + "```", array_form.dump()}) {
    auto report = parse_report_answer(reply);
    ASSERT_TRUE(report) << reply;
    EXPECT_TRUE(validate_report(*report)) << reply;
    ASSERT_EQ(report->overview, std::vector<std::string>{"Launch moved to May."});
    // The count is asserted, not just expected, because the lines below index both sections.
    ASSERT_EQ(report->sections.size(), 2u);
    // std::get throws when the variant holds the other kind, so a section read as the wrong type
    // fails the test here.
    const auto& first = std::get<Points>(report->sections[0]);
    EXPECT_EQ(first.title, "Decisions");
    EXPECT_EQ(first.items, (std::vector<std::string>{"Ship the beta", "Hire a designer"}));
    const auto& second = std::get<Table>(report->sections[1]);
    EXPECT_EQ(second.headers, (std::vector<std::string>{"Task", "Owner"}));
    EXPECT_EQ(second.rows, (std::vector<std::vector<std::string>>{{"Budget", "Ana"}}));
  }
}

// Each case starts from a fresh valid answer or its text and breaks one thing, so a refusal can be
// traced to that change.
TEST(StructuredReportTest, RefusesUnreadableAnswers) {
  const std::string bare = valid_answer().dump();
  Json extra_key = valid_answer();
  extra_key["title"] = "Weekly";
  Json list_kind = valid_answer();
  list_kind["sections"][0]["kind"] = "list";
  Json section_key = valid_answer();
  section_key["sections"][0]["note"] = "x";
  Json no_kind = valid_answer();
  no_kind["sections"][0].erase("kind");
  Json no_sections = valid_answer();
  no_sections.erase("sections");
  Json table_in_points = valid_answer();
  // Only the kind changes, so the section now lacks items and carries headers and rows, which do
  // not belong to points.
  table_in_points["sections"][1]["kind"] = "points";
  // The array form needs exactly two elements, so one too many and one too few are both tried.
  const Json three = Json::array({valid_answer()["overview"], valid_answer()["sections"], Json::array()});
  const Json one = Json::array({valid_answer()["overview"]});
  // Written as raw text because a Json object holds a key once: building this with Json and
  // dumping it would lose the repetition that the case is about.
  const std::string twice =
      R"({"overview":["a"],"sections":[{"kind":"points","title":"t","items":["i"]}],"overview":["b"]})";
  // Both values agree here, so the repetition itself is refused, not a conflict between the two
  // kinds.
  const std::string kind_twice = R"({"overview":["a"],"sections":[{"kind":"points","kind":"points","title":"t","items":["i"]}]})";

  const std::pair<std::string, std::string> cases[] = {
      {"no closing fence", "```json\n" + bare},
      {"trailing text", bare + " done"},
      {"two values", bare + bare},
      {"not json", "Here is your summary."},
      {"extra report key", extra_key.dump()},
      {"unknown kind", list_kind.dump()},
      {"extra section key", section_key.dump()},
      {"section without kind", no_kind.dump()},
      {"table keys under points", table_in_points.dump()},
      {"missing key", no_sections.dump()},
      {"repeated key", twice},
      {"repeated kind", kind_twice},
      {"array of three", three.dump()},
      {"array of one", one.dump()},
      {"a string", "\"report\""},
  };
  for (const auto& [name, reply] : cases) {
    EXPECT_EQ(refusal(reply), kUnreadableReportMessage) << name;
  }
}

TEST(StructuredReportTest, AnswerSizeLimitIsCountedAfterTrimmingAndFence) {
  // Pads the overview's one entry so that the whole text is exactly `bytes` long.
  auto sized = [](std::size_t bytes) {
    // A new valid answer is built on each call, so padding from an earlier size cannot pile up.
    Json report = valid_answer();
    const std::size_t base = report.dump().size();
    // The padding becomes a third points item. Beyond its letters it costs a comma and two quotes,
    // hence the 3: base + 3 + (bytes - base - 3) = bytes. The size asked for must be at least base
    // + 3, or the unsigned subtraction wraps round.
    report["sections"][0]["items"].push_back(repeat("a", bytes - base - 3));
    return report.dump();
  };
  // Checks the helper itself; without an exact size the boundary checks below would prove nothing.
  ASSERT_EQ(sized(kMaxReportAnswerBytes).size(), kMaxReportAnswerBytes);
  EXPECT_TRUE(parse_report_answer(sized(kMaxReportAnswerBytes)));
  // The fence and the white space add 15 bytes, so the whole reply is over the limit while the
  // JSON inside is exactly at it.
  EXPECT_TRUE(parse_report_answer("```json\n  " + sized(kMaxReportAnswerBytes) + "\n```\n"));
  EXPECT_EQ(refusal(sized(kMaxReportAnswerBytes + 1)), kUnreadableReportMessage);
}

TEST(StructuredReportTest, Limits) {
  // This is 700 characters but 1399 bytes, since é takes two bytes in UTF-8. A limit counted in
  // bytes would refuse it.
  const std::string text700 = repeat("é", 699) + "x";
  const std::string text701 = repeat("é", 701);
  auto rows = [](std::size_t count, Json row) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(row);
    return out;
  };
  // A count of 0 gives an empty JSON array, not null, so those cases still parse and reach
  // validation.
  auto overview_of = [](std::size_t count) { return Json(std::vector<std::string>(count, "Point")); };
  auto sections_of = [](std::size_t count) {
    return Json(std::vector<Json>(count, points(Json::array({"Item"}))));
  };
  const Json two = Json::array({"A", "B"});

  struct Case {
    std::string name;
    Json report;
    bool valid;
  };
  // Limits are tried on both sides where a count is capped: 6 and 7 overview entries, 16 and 17
  // sections, 24 and 25 rows, 4 and 5 headers. The ideographic space U+3000 counts as blank. Blank
  // text is refused in overview entries, titles, items and headers, but table cells may be empty,
  // and 200 points items are accepted.
  const Case cases[] = {
      {"six overview entries", answer(overview_of(6), sections_of(1)), true},
      {"seven overview entries", answer(overview_of(7), sections_of(1)), false},
      {"no overview", answer(overview_of(0), sections_of(1)), false},
      {"blank overview entry", answer(Json::array({" \u3000\n"}), sections_of(1)), false},
      {"sixteen sections", answer(overview_of(1), sections_of(16)), true},
      {"seventeen sections", answer(overview_of(1), sections_of(17)), false},
      {"no sections", answer(overview_of(1), sections_of(0)), false},
      {"700 characters everywhere",
       answer(Json::array({text700}), Json::array({points(Json::array({text700}), text700),
                                                   table(Json::array({text700, text700}),
                                                         Json::array({Json::array({text700, text700})}), text700)})),
       true},
      {"overview of 701", answer(Json::array({text701}), sections_of(1)), false},
      {"item of 701", answer(overview_of(1), Json::array({points(Json::array({"ok", text701}))})), false},
      {"points title of 701", answer(overview_of(1), Json::array({points(Json::array({"ok"}), text701)})), false},
      {"blank points title", answer(overview_of(1), Json::array({points(Json::array({"ok"}), "  ")})), false},
      {"points without items", answer(overview_of(1), Json::array({points(Json::array())})), false},
      {"empty points item", answer(overview_of(1), Json::array({points(Json::array({"ok", ""}))})), false},
      {"many points items", answer(overview_of(1), Json::array({points(Json(std::vector<std::string>(200, "i")))})),
       true},
      {"four headers and 24 rows",
       answer(overview_of(1), Json::array({table(Json::array({"A", "B", "C", "D"}), rows(24, Json::array({"1", "2", "3", "4"})))})),
       true},
      {"five headers",
       answer(overview_of(1),
              Json::array({table(Json::array({"A", "B", "C", "D", "E"}), rows(1, Json::array({"1", "2", "3", "4", "5"})))})),
       false},
      {"one header", answer(overview_of(1), Json::array({table(Json::array({"A"}), rows(1, Json::array({"1"})))})), false},
      {"blank header", answer(overview_of(1), Json::array({table(Json::array({"A", " "}), rows(1, two))})), false},
      {"header of 701", answer(overview_of(1), Json::array({table(Json::array({"A", text701}), rows(1, two))})), false},
      {"25 rows", answer(overview_of(1), Json::array({table(two, rows(25, two))})), false},
      {"no rows", answer(overview_of(1), Json::array({table(two, Json::array())})), false},
      {"row one cell short", answer(overview_of(1), Json::array({table(two, Json::array({two, Json::array({"A"})}))})),
       false},
      {"row one cell long", answer(overview_of(1), Json::array({table(two, rows(1, Json::array({"A", "B", "C"})))})),
       false},
      {"empty cells", answer(overview_of(1), Json::array({table(two, rows(1, Json::array({"", " "})))})), true},
      {"cell of 701", answer(overview_of(1), Json::array({table(two, rows(1, Json::array({"A", text701})))})), false},
      {"blank table title", answer(overview_of(1), Json::array({table(two, rows(1, two), "")})), false},
  };
  for (const Case& c : cases) {
    auto report = parse_report_answer(c.report.dump());
    // Every report here has a readable shape, so parsing must succeed even for the invalid ones.
    // That places the refusal in validate_report.
    ASSERT_TRUE(report) << c.name;
    auto valid = validate_report(*report);
    EXPECT_EQ(valid.has_value(), c.valid) << c.name;
    if (!valid) {
      // A broken limit is reported with the same message as an unreadable answer, so a caller
      // cannot tell the two apart by the text.
      EXPECT_EQ(valid.error().message, kUnreadableReportMessage) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvil::templates
