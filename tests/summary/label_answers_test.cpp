/*
 * Tests how answers about participant labels are read from JSON, checked against the labels that
 * were asked about, and matched as whole words. The answers that read_label_answers produces have
 * the same type that validate_label_answers takes together with the queries. Both give either a
 * complete list or no value, so a caller need not handle a partly accepted reply.
 */
#include "summary/label_answers.h"

#include <gtest/gtest.h>

namespace quorvil::summary {
namespace {

TEST(LabelAnswersTest, WholeWordTest) {
  struct Case {
    std::string_view label, name;
    bool word;
  };
  // Letters, digits and the underscore next to a match spoil it, including letters outside ASCII
  // as in "aÖlm". One bad occurrence does not decide: "Dana1, Dana" passes on its second. In "xa a
  // a" the match at offset 1 fails because of the "x", and the one at offset 3 overlaps it, so the
  // search may advance only by one character after a failure.
  const Case cases[] = {
      {"Dana Li (Contractor)", "Dana Li", true}, {"DANA LI", "dana li", true},     {"Danali", "Dana", false},
      {"x_Dana", "Dana", false},                 {"Dana1, Dana", "Dana", true},    {"Jörg Ölm", "Ölm", true},
      {"aÖlm", "Ölm", false},                    {"Dana", "", false},
      // Occurrences that overlap an earlier failed one still count.
      {"xa a a", "a a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_name_as_word(c.label, c.name), c.word) << c.label << "/" << c.name;
}

TEST(LabelAnswersTest, AnswersPassOnlyAllTogether) {
  // Label 0 has no roster, so its name must be taken from the label itself; label 1 offers "Ann
  // Lee" as a roster name. An answer with no name is allowed for either.
  const std::vector<ParticipantLabel> queries = {{0, "Sam Roe, Northwind Traders", {}, false},
                                                 {1, "Room 4", {"Ann Lee"}, true}};
  struct Case {
    const char* what;
    std::vector<LabelAnswer> answers;
    bool accepted;
  };
  // Each query needs exactly one answer, in any order, and a single bad one rejects the whole
  // list. "Ann Lee" is valid for label 1 but refused for label 0, so roster names are not shared
  // between labels.
  const Case cases[] = {
      {"first and last name", {{0, "Sam Roe"}, {1, std::nullopt}}, true},
      {"last name to the organisation's first word", {{0, "Roe, Northwind"}, {1, std::nullopt}}, true},
      {"roster name", {{1, "Ann Lee"}, {0, std::nullopt}}, true},
      {"last name cut short", {{0, "Sam Ro"}, {1, std::nullopt}}, false},
      {"one answer fewer", {{0, "Sam Roe"}}, false},
      {"same id twice", {{0, "Sam Roe"}, {0, std::nullopt}}, false},
      {"id out of range", {{0, "Sam Roe"}, {2, std::nullopt}}, false},
      {"leading space", {{0, " Sam Roe"}, {1, std::nullopt}}, false},
      {"small letters only", {{0, "sam roe"}, {1, std::nullopt}}, false},
      {"placeholder", {{0, "Sam Roe"}, {1, "me"}}, false},
      {"name of another label", {{0, "Ann Lee"}, {1, std::nullopt}}, false},
  };
  for (const auto& c : cases) {
    const auto accepted = validate_label_answers(queries, c.answers);
    EXPECT_EQ(accepted.has_value(), c.accepted) << c.what;
    if (accepted) {
      // The accepted list keeps the order in which the answers came, not that of the queries: the
      // roster case returns id 1 first.
      EXPECT_EQ(*accepted, c.answers) << c.what;
    }
  }
  // Against the label alone the capitals would not match "sam roe"; the roster entry is what lets
  // the answer through.
  const std::vector<ParticipantLabel> lower = {{0, "sam roe", {"Sam Roe"}, false}};
  EXPECT_TRUE(validate_label_answers(lower, {{0, "Sam Roe"}})) << "a roster name needs no span";
}

TEST(LabelAnswersTest, ReaderTakesBothFormsAndNamesWhatIsMissing) {
  struct Case {
    std::string_view json;
    AnswerName name;
    std::optional<std::vector<LabelAnswer>> read;
  };
  using Answers = std::vector<LabelAnswer>;
  // Besides objects, the reader takes a positional form, where the outer array stands for the
  // reply and [0,"Sam"] for an id and a name. Extra members are ignored. The mode decides only
  // whether a name may be left out: a missing id, a missing result list or an id given as a string
  // fails even when names are optional.
  const Case cases[] = {
      {R"({"results":[{"id":0,"name":"Sam"},{"id":1,"name":null,"why":"x"}],"extra":1})", AnswerName::Required,
       Answers{{0, "Sam"}, {1, std::nullopt}}},
      {R"([[[0,"Sam"]]])", AnswerName::Required, Answers{{0, "Sam"}}},
      {R"({"results":[{"id":0}]})", AnswerName::Optional, Answers{{0, std::nullopt}}},
      {R"({"results":[{"id":0}]})", AnswerName::Required, std::nullopt},
      {R"({"results":[{"name":"Sam"}]})", AnswerName::Optional, std::nullopt},
      {R"({"answers":[]})", AnswerName::Optional, std::nullopt},
      {R"({"results":[{"id":"0","name":"Sam"}]})", AnswerName::Optional, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_label_answers(c.json, c.name);
    EXPECT_EQ(read.has_value(), c.read.has_value()) << c.json;
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.json;
    }
  }
}

}  // namespace
}  // namespace quorvil::summary
