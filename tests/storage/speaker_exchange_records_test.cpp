// The naming exchange's records as a receipt keeps them: strict keys, both forms, the kinds.
#include "storage/speaker_exchange_records.h"

#include <gtest/gtest.h>

namespace quorvil::storage {
namespace {

core::JsonNode tree(std::string_view text) {
  auto parsed = core::parse_json_tree(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : core::JsonNode{};
}

template <class T>
std::string error_of(const core::Result<T>& read) {
  return read ? "" : read.error().message;
}

TEST(SpeakerExchangeRecords, VerdictChoices) {
  struct Case {
    const char* text;
    std::optional<Choice> reads;
    const char* error;
  };
  const Case cases[] = {
      {R"({"group":"speaker_0","kind":"name","person":"Ann"})", Choice{"speaker_0", ChoiceKind::Name, "Ann"}, ""},
      {R"({"group":"speaker_1","kind":"shared_connection"})", Choice{"speaker_1", ChoiceKind::SharedConnection, {}}, ""},
      {R"({"group":"g","kind":{"unresolved":null},"person":null})", Choice{"g", ChoiceKind::Unresolved, {}}, ""},
      {R"(["g","name","Bo"])", Choice{"g", ChoiceKind::Name, "Bo"}, ""},
      {R"({"group":"g","kind":{"unresolved":"x"}})", std::nullopt, "invalid type: string \"x\", expected unit variant"},
      {R"({"group":"g","kind":{"name":null,"unresolved":null}})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {R"({"group":"g","kind":5})", std::nullopt, "invalid type: integer `5`, expected string or map"},
      {R"({"group":"g","kind":"maybe"})", std::nullopt,
       "unknown variant `maybe`, expected one of `name`, `shared_connection`, `unresolved`"},
      {R"({"group":"g","kind":"name","score":1})", std::nullopt,
       "unknown field `score`, expected one of `group`, `kind`, `person`"},
      {R"({"group":"g","group":"h","kind":"name"})", std::nullopt, "duplicate field `group`"},
      {R"({"kind":"name"})", std::nullopt, "missing field `group`"},
  };
  for (const auto& c : cases) {
    const std::string verdict = std::string(R"({"assignments":[)") + c.text + "]}";
    auto read = read_receipt_verdict(tree(verdict));
    if (c.reads) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().message;
      EXPECT_EQ(read->assignments, std::vector<Choice>{*c.reads}) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.error) << c.text;
    }
  }
  EXPECT_EQ(error_of(read_receipt_verdict(tree("{}"))), "missing field `assignments`");
}

TEST(SpeakerExchangeRecords, LabelsAndCandidates) {
  auto labels = read_receipt_labels(tree(R"({"local":{"Ann, muted":"Ann","Host":null},"remote":{}})"));
  ASSERT_TRUE(labels && *labels);
  EXPECT_EQ(**labels, (Labels{{{"Ann, muted", "Ann"}, {"Host", std::nullopt}}, {}, false}));
  auto none = read_receipt_labels(tree("null"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(error_of(read_receipt_labels(tree(R"({"local":{}})"))), "missing field `remote`");
  EXPECT_FALSE(read_receipt_labels(tree(R"({"local":{"a":"A","a":"B"},"remote":{}})")));
  auto omitted = read_receipt_labels(tree(R"([{}, {}, true])"));
  ASSERT_TRUE(omitted && *omitted);
  EXPECT_TRUE((*omitted)->omit_local);

  auto candidates = read_receipt_candidates(tree(R"([{"name":"Ann","aliases":["A."],"connection":"c1"},["Bo",[],"c2"]])"));
  ASSERT_TRUE(candidates);
  EXPECT_EQ(*candidates, (std::vector<NamedCandidate>{{"Ann", {"A."}, "c1"}, {"Bo", {}, "c2"}}));
  EXPECT_FALSE(read_receipt_candidates(tree(R"([{"name":"Ann","aliases":[]}])")));
  EXPECT_FALSE(read_receipt_candidates(tree(R"([["Bo",[],"c2","extra"]])")));
}

}  // namespace
}  // namespace quorvil::storage
