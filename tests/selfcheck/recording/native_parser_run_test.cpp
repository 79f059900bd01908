// The parser run's judgements on their own: the request, the workbook's formula row, a
// converted input against the words it was written with, and the interpreter it admits.
#include "selfcheck/recording/native_parser_run.h"

#include <gtest/gtest.h>

#include "selfcheck/recording/native_fixture_words.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;
using vocabulary::ParsedFile;
using vocabulary::ParsedPage;
using vocabulary::ParseQuality;

// The line feed belongs to the request: without it, with a second one, or with more text after it,
// the answer is no. An absent value is refused like an empty one.
TEST(NativeParserRunTest, OnlyTheExactRequestLineIsARequest) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"quorvil-native-parser-v1\n", true},  {"quorvil-native-parser-v1", false},
      {"quorvil-native-parser-v1\n\n", false}, {"quorvil-native-parser-v1\nagain\n", false},
      {"", false},                           {std::nullopt, false},
  };
  for (const auto& [read, request] : cases) EXPECT_EQ(is_native_parser_request(read), request) << read.value_or("none");
}

TEST(NativeParserRunTest, TheFormulaRowShowsTheCachedSum) {
  // The cell is compared as text and not as a number: 42 and 42.0 pass, 42.00 does not. The row
  // needs its outer pipes and exactly two cells, padding around a cell is ignored, and other rows
  // may stand before it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"| FORMULACACHE42 | 42 |", true},
      {"| Label | Value |\n| --- | --- |\n|  FORMULACACHE42  |  42.0  |", true},
      {"| FORMULACACHE42 | =SUM(B2:B3) |", false},
      {"| FORMULACACHE42 | 42.00 |", false},
      {"| OTHERLABEL0042 | 42 |", false},
      {"| FORMULACACHE42 | 42 | 7 |", false},
      {"FORMULACACHE42 | 42", false},
      {"FORMULACACHE42 42", false},
  };
  for (const auto& [text, found] : cases) EXPECT_EQ(has_formula_cache_row(text), found) << text;
}

// Builds a parse with titled pages. The number is taken before the page is added, so two sections
// become pages 1 and 2. The quality is derived from the finished pages, so it must be set last.
ParsedFile sections(std::vector<std::pair<std::string, std::string>> pages) {
  ParsedFile file;
  for (auto& [title, content] : pages) {
    file.pages.push_back(ParsedPage{static_cast<std::uint32_t>(file.pages.size() + 1), title, content});
  }
  file.quality = vocabulary::parse_quality_of(file.pages);
  return file;
}

// Builds a parse with a single untitled page and states its quality outright, for inputs that have
// no sections.
ParsedFile flat(std::string text) {
  ParsedFile file;
  file.pages.push_back(ParsedPage{1, std::nullopt, std::move(text)});
  file.quality = ParseQuality::FlatText;
  return file;
}

TEST(NativeParserRunTest, EachInputMustHoldItsWordsAndItsSections) {
  // "Not a sheet" stands in a cell of the Revenue text. It must be found there and must not become
  // a section of its own, which a case below tries.
  const std::string revenue = "| QUORVILXLSXFIRST42 | 20 |\n| FORMULACACHE42 | 42 |\n| Cell heading Not a sheet | NaN |";
  const std::string costs = "| QUORVILXLSXLATE42 | 7 |";
  // Holds both words expected of input 3, so the error is the only thing that can make it fail.
  ParsedFile failed = flat("QUORVILPDFFIRST42 QUORVILPDFLATE42");
  failed.error = "markitdown failed across runtimes: x";
  struct Case {
    const char* what;
    std::size_t index;
    ParsedFile parsed;
    bool matches;
  };
  // Most refused cases keep the right words and break one other rule. The late slide sentinel, for
  // example, is present on the second slide, but its repeat on the first is enough to refuse the
  // slides. Flat text with both slide sentinels fails too, because the two titled sections are
  // gone.
  const std::vector<Case> cases = {
      {"the document", 0, flat("QUORVILDOCXFIRST42\n原始文档 预算\nQUORVILDOCXLATE42"), true},
      {"the document without its phrase", 0, flat("QUORVILDOCXFIRST42\nQUORVILDOCXLATE42"), false},
      {"the workbook", 1, sections({{"Revenue", revenue}, {"Costs", costs}}), true},
      {"the workbook's cached value as 42.0", 1,
       sections({{"Revenue", "| QUORVILXLSXFIRST42 | 20 |\n| FORMULACACHE42 | 42.0 |\nNot a sheet"}, {"Costs", costs}}),
       true},
      {"the formula's text for its value", 1,
       sections({{"Revenue", "| QUORVILXLSXFIRST42 | 20 |\n| FORMULACACHE42 | =SUM(B2:B3) |\nNot a sheet"},
                 {"Costs", costs}}),
       false},
      {"a heading-like cell as a third section", 1,
       sections({{"Revenue", "| QUORVILXLSXFIRST42 | 20 |\n| FORMULACACHE42 | 42 |"}, {"Not a sheet", "x"},
                 {"Costs", costs}}),
       false},
      {"the sheets in the other order", 1, sections({{"Costs", costs}, {"Revenue", revenue}}), false},
      {"the slides", 2, sections({{"Native overview", "QUORVILPPTXFIRST42"}, {"Native closing", "QUORVILPPTXLATE42"}}),
       true},
      {"the late sentinel on the first slide too", 2,
       sections({{"Native overview", "QUORVILPPTXFIRST42 QUORVILPPTXLATE42"}, {"Native closing", "QUORVILPPTXLATE42"}}),
       false},
      {"the slides as flat text", 2, flat("QUORVILPPTXFIRST42\nQUORVILPPTXLATE42"), false},
      {"the reference", 3, flat("QUORVILPDFFIRST42\n\nQUORVILPDFLATE42"), true},
      {"the reference without its late sentinel", 3, flat("QUORVILPDFFIRST42"), false},
      {"a conversion that failed", 3, failed, false},
      {"the notes", 4, flat("QUORVILTXTFIRST42\n原始笔记\nQUORVILTXTLATE42"), true},
      {"the notes' sentinels on another input", 3, flat("QUORVILTXTFIRST42\nQUORVILTXTLATE42"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(native_parse_matches(c.index, c.parsed), c.matches) << c.what;
}

TEST(NativeParserRunTest, OnlyTheContainedInterpreterIsAdmitted) {
  testing::TempDir dir;
  // Resolves to the admitted interpreter, so it shows that a link to the right program is still
  // refused.
  fs::create_symlink("/usr/bin/python3", dir.path() / "python3");
  struct Case {
    fs::path candidate;
    fs::path contained;
    bool admitted;
  };
  // Admission needs the candidate's path to be the contained one as spelled: a bare name, a
  // sibling name and a link all fail. The last case has equal paths but no such file, so equality
  // alone is not enough.
  const std::vector<Case> cases = {
      {"/usr/bin/python3", "/usr/bin/python3", true},
      {"python3", "/usr/bin/python3", false},
      {"/usr/bin/python", "/usr/bin/python3", false},
      {dir.path() / "python3", "/usr/bin/python3", false},
      {dir.path() / "missing", dir.path() / "missing", false},
  };
  for (const auto& c : cases) {
    // Fresh for each case, because the filter records its answer here and a flag left from an
    // earlier case would spoil the next. After one call exactly one of the two flags is set.
    RuntimeOffers offers;
    EXPECT_EQ(contained_runtime_filter(c.candidate, c.contained, offers), c.admitted) << c.candidate;
    EXPECT_EQ(offers.contained, c.admitted) << c.candidate;
    EXPECT_EQ(offers.uncontained, !c.admitted) << c.candidate;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
