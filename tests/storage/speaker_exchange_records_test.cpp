// The naming exchange's records as a receipt keeps them: strict keys, both forms, the kinds.
#include "storage/speaker_exchange_records.h"

#include <gtest/gtest.h>

namespace quorvil::storage {
namespace {

// A text that does not parse is recorded as a failure and gives an empty node, since a fatal
// assertion cannot be used in a function that returns a value. The caller then carries on, so a
// bad literal may be followed by further failures.
core::JsonNode tree(std::string_view text) {
  auto parsed = core::parse_json_tree(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : core::JsonNode{};
}

// Turns success into an empty string, so that a "" in the tables below means that the text is
// accepted. It is a template because the readers return different value types.
template <class T>
std::string error_of(const core::Result<T>& read) {
  return read ? "" : read.error().message;
}

// A choice may be an object or an array in the order group, kind, person, and its kind may be a
// string or an object with one key whose value is null. person may be left out of an object, but
// an array needs all three elements.
TEST(SpeakerExchangeRecords, VerdictChoices) {
  struct Case {
    const char* text;
    // Decides which check runs: with a value the read must succeed and equal it, without one the
    // read must fail with exactly the text in error.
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
      {R"({"group":"g"})", std::nullopt, "missing field `kind`"},
      {R"({"group":"g","kind":{"shared_connection":null}})", Choice{"g", ChoiceKind::SharedConnection, {}}, ""},
      {R"({"group":"g","kind":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"group":"g","kind":{"maybe":null}})", std::nullopt,
       "unknown variant `maybe`, expected one of `name`, `shared_connection`, `unresolved`"},
      {R"({"group":"g","kind":["name"]})", std::nullopt, "invalid type: sequence, expected string or map"},
      {R"({"group":"g","kind":null})", std::nullopt, "invalid type: null, expected string or map"},
      {R"({"group":"g","kind":"Name"})", std::nullopt,
       "unknown variant `Name`, expected one of `name`, `shared_connection`, `unresolved`"},
      {R"(["g"])", std::nullopt, "invalid length 1, expected struct Choice with 3 elements"},
      {R"(["g","name","Bo",null])", std::nullopt, "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // The choice is read through a whole verdict, as the one element of its assignments. The
    // expected messages hold no position, so they are the same as for the bare choice.
    const std::string verdict = std::string(R"({"assignments":[)") + c.text + "]}";
    auto read = read_verdict(tree(verdict));
    if (c.reads) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().message;
      EXPECT_EQ(read->assignments, std::vector<Choice>{*c.reads}) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.error) << c.text;
    }
  }
  // The verdict itself also has an array form. In [[["g","name","Bo"]]] the outer array is the
  // verdict, the next its assignments and the innermost one choice.
  const std::pair<const char*, const char*> verdicts[] = {
      {"{}", "missing field `assignments`"},
      {R"({"assignments":[],"model":"zav-1"})", "unknown field `model`, expected `assignments`"},
      {R"({"assignments":{}})", "invalid type: map, expected a sequence"},
      {R"([[["g","name","Bo"]]])", ""},
      {"[]", "invalid length 0, expected struct Verdict with 1 element"},
  };
  for (const auto& [text, error] : verdicts) EXPECT_EQ(error_of(read_verdict(tree(text))), error) << text;
}

TEST(SpeakerExchangeRecords, LabelsAndCandidates) {
  struct Case {
    const char* text;
    const char* error;
  };
  // omit_local may be left out of an object and then reads as false, but the array form has to
  // hold all three elements, so [{}] is refused for its length.
  const Case cases[] = {
      {R"({"local":{},"remote":{}})", ""},
      {R"({"local":{},"remote":{},"omit_local":false})", ""},
      {R"({"local":{}})", "missing field `remote`"},
      {R"({"remote":{}})", "missing field `local`"},
      {R"({"local":{},"remote":{},"omitLocal":true})",
       "unknown field `omitLocal`, expected one of `local`, `remote`, `omit_local`"},
      {R"({"local":{},"local":{},"remote":{}})", "duplicate field `local`"},
      {R"({"local":{},"remote":{},"omit_local":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"local":[],"remote":{}})", "invalid type: sequence, expected a map"},
      {R"({"local":{"ann":5},"remote":{}})", "invalid type: integer `5`, expected a string"},
      {R"([{},{},false,true])", "invalid length 4, expected fewer elements in array"},
      {R"([{}])", "invalid length 1, expected struct Labels with 3 elements"},
  };
  for (const auto& c : cases) {
    auto read = read_receipt_labels(tree(c.text));
    EXPECT_EQ(error_of(read), c.error) << c.text;
    // The accepted cases either omit the flag or set it to false, so both must read as false.
    if (read) {
      EXPECT_FALSE(read->value().omit_local) << c.text;
    }
  }
  // Two layers are tested: whether the read succeeded, and whether the receipt held labels at all.
  // A label with a null name is kept as an entry without a value, not dropped.
  auto labels = read_receipt_labels(tree(R"({"local":{"Ann, muted":"Ann","Host":null},"remote":{}})"));
  ASSERT_TRUE(labels && *labels);
  EXPECT_EQ(**labels, (Labels{{{"Ann, muted", "Ann"}, {"Host", std::nullopt}}, {}, false}));
  // A null is a valid receipt without labels, so the read succeeds and the inner value is empty.
  auto none = read_receipt_labels(tree("null"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(error_of(read_receipt_labels(tree(R"({"local":{}})"))), "missing field `remote`");
  // A repeated key inside a label map is refused as well, so neither "A" nor "B" silently wins.
  EXPECT_FALSE(read_receipt_labels(tree(R"({"local":{"a":"A","a":"B"},"remote":{}})")));
  auto omitted = read_receipt_labels(tree(R"([{}, {}, true])"));
  ASSERT_TRUE(omitted && *omitted);
  EXPECT_TRUE((*omitted)->omit_local);

  // One list may mix both forms: Ann comes as an object, Bo as an array in the order name,
  // aliases, connection.
  auto candidates = read_receipt_candidates(tree(R"([{"name":"Ann","aliases":["A."],"connection":"c1"},["Bo",[],"c2"]])"));
  ASSERT_TRUE(candidates);
  EXPECT_EQ(*candidates, (std::vector<NamedCandidate>{{"Ann", {"A."}, "c1"}, {"Bo", {}, "c2"}}));
  // Candidates have no optional parts: a missing connection is refused, and so is a fourth element
  // in the array form.
  EXPECT_FALSE(read_receipt_candidates(tree(R"([{"name":"Ann","aliases":[]}])")));
  EXPECT_FALSE(read_receipt_candidates(tree(R"([["Bo",[],"c2","extra"]])")));
  EXPECT_EQ(error_of(read_receipt_candidates(tree(R"([{"name":"Ann","aliases":[],"connection":"c","email":"a@b"}])"))),
            "unknown field `email`, expected one of `name`, `aliases`, `connection`");
  EXPECT_EQ(error_of(read_receipt_candidates(tree(R"([{"name":"Ann","aliases":"A.","connection":"c"}])"))),
            "invalid type: string \"A.\", expected a sequence");
}

// The compact bytes the evidence digest is taken over: keys in their fixed order, label maps
// in byte order, omit_local only when set, and what is written reads back equal.
TEST(SpeakerExchangeRecords, CompactWritersGiveTheDigestBytes) {
  // out is returned while the writer is still alive, so the text has to be complete once write
  // returns; nothing can be left for the writer's destructor to add.
  const auto compact = [](auto write) {
    std::string out;
    JsonTokenWriter writer(out, JsonLayout::Compact);
    write(writer);
    return out;
  };
  struct LabelsCase {
    Labels labels;
    const char* bytes;
  };
  // The second case names "zed" before "ann" and expects "ann" first, so the order in the output
  // does not follow the order of insertion. Its remote key holds a quote, to show that keys are
  // escaped too.
  const LabelsCase label_cases[] = {
      {{}, R"({"local":{},"remote":{}})"},
      {{{{"zed", "Zed"}, {"ann", std::nullopt}}, {{"b\"o", "Bo"}}, false},
       R"({"local":{"ann":null,"zed":"Zed"},"remote":{"b\"o":"Bo"}})"},
      {{{}, {}, true}, R"({"local":{},"remote":{},"omit_local":true})"},
  };
  for (const auto& c : label_cases) {
    const auto bytes = compact([&](JsonTokenWriter& w) { write_labels(w, c.labels); });
    EXPECT_EQ(bytes, c.bytes);
    auto back = read_receipt_labels(tree(bytes));
    ASSERT_TRUE(back && *back) << bytes;
    EXPECT_EQ(**back, c.labels);
  }
  EXPECT_EQ(compact([](JsonTokenWriter& w) { write_named_candidates(w, {}); }), "[]");
  // Unlike the label maps, candidates and their aliases are expected in the order given. An empty
  // alias list is written as [] and its key is kept.
  const std::vector<NamedCandidate> candidates = {{"Ann", {"A.", "Annie"}, "Room 1"}, {"Bo", {}, "Ann"}};
  const auto list = compact([&](JsonTokenWriter& w) { write_named_candidates(w, candidates); });
  EXPECT_EQ(list, R"([{"name":"Ann","aliases":["A.","Annie"],"connection":"Room 1"},)"
                  R"({"name":"Bo","aliases":[],"connection":"Ann"}])");
  EXPECT_EQ(read_receipt_candidates(tree(list)).value(), candidates);

  // The values fill the members by position. Neighbouring ones differ, so two swapped members
  // would change the bytes, and the negative account id shows that the sign is kept.
  EvidenceBinding binding{"a", -42, "s", "r", 3, 48000, 2, 96000, "p", "j", "w"};
  EXPECT_EQ(compact([&](JsonTokenWriter& w) { write_evidence_binding(w, binding); }),
            R"({"attemptId":"a","accountId":-42,"sessionId":"s","captureRunId":"r","recordingGeneration":3,)"
            R"("sampleRate":48000,"channels":2,"frames":96000,"pcmSha256":"p","journalSha256":"j","wordsSha256":"w"})");
}

TEST(SpeakerExchangeRecords, ReceiptEntriesAndUsage) {
  // The receipt writers emit a key with its value and no braces of their own, so the object around
  // them has to be opened and closed here to give valid JSON.
  const auto members = [](auto write) {
    std::string out;
    JsonTokenWriter writer(out, JsonLayout::Compact);
    writer.open_object();
    write(writer);
    writer.close_object();
    return out;
  };
  // Missing labels are written as an explicit null, which read_receipt_labels takes back as a
  // receipt without labels.
  EXPECT_EQ(members([](JsonTokenWriter& w) { write_receipt_labels(w, std::nullopt); }), R"({"labels":null})");
  EXPECT_EQ(members([](JsonTokenWriter& w) { write_receipt_labels(w, Labels{{}, {{"sam", "Sam"}}, false}); }),
            R"({"labels":{"local":{},"remote":{"sam":"Sam"}}})");
  // Covers the three kinds; the two without a person are written with "person":null, although the
  // reader also accepts a choice that leaves the key out.
  const std::vector<Choice> choices = {{"g0", ChoiceKind::Name, "p1"},
                                       {"g1", ChoiceKind::SharedConnection, std::nullopt},
                                       {"g2", ChoiceKind::Unresolved, std::nullopt}};
  const std::string verdict = members([&](JsonTokenWriter& w) { write_receipt_verdict(w, choices); });
  EXPECT_EQ(verdict, R"({"verdict":{"assignments":[{"group":"g0","kind":"name","person":"p1"},)"
                     R"({"group":"g1","kind":"shared_connection","person":null},)"
                     R"({"group":"g2","kind":"unresolved","person":null}]}})");
  const core::JsonNode written = tree(verdict);
  // Fatal because the next line takes the first member, which must exist. read_verdict wants the
  // object under "verdict", not the one that wraps it.
  ASSERT_EQ(written.members.size(), 1u);
  EXPECT_EQ(read_verdict(written.members.front().second).value().assignments, choices);

  struct UsageCase {
    SpeakerAssignmentUsage usage;
    const char* bytes;
  };
  // Usage is written indented by two spaces and without a newline at the end, unlike the compact
  // records above. An unknown token count becomes null, while a count of zero stays 0.
  const UsageCase usage_cases[] = {
      {{"zav-1", "typesafe_choice", 812, 1, 1200, 40, 12},
       "{\n  \"model\": \"zav-1\",\n  \"protocol\": \"typesafe_choice\",\n  \"elapsedMs\": 812,\n  \"requestCount\": 1,"
       "\n  \"inputTokens\": 1200,\n  \"outputTokens\": 40,\n  \"excerptCount\": 12\n}"},
      {{"zav-1", "typesafe_choice", 0, 1, std::nullopt, std::nullopt, 0},
       "{\n  \"model\": \"zav-1\",\n  \"protocol\": \"typesafe_choice\",\n  \"elapsedMs\": 0,\n  \"requestCount\": 1,"
       "\n  \"inputTokens\": null,\n  \"outputTokens\": null,\n  \"excerptCount\": 0\n}"},
  };
  for (const auto& c : usage_cases) EXPECT_EQ(serialize_speaker_assignment_usage(c.usage), c.bytes);
}

// The text must end in three backticks, and what precedes them is returned. Exactly three are
// taken off, so "a````" leaves "a`", and a space after the fence means no match. A bare fence
// gives an empty text, which differs from no value.
TEST(SpeakerExchangeRecords, ClosingFence) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"{}```", "{}"}, {"```", ""}, {"{}``", std::nullopt}, {"``", std::nullopt}, {"", std::nullopt},
      {"{}``` ", std::nullopt}, {"a````", "a`"},
  };
  for (const auto& [text, inside] : cases) EXPECT_EQ(strip_closing_code_fence(text), inside) << text;
}

// The name must equal a whole part of the label, before or after a comma followed by a space,
// ignoring case even for letters such as É. A label without that separator does not match, even
// when it equals the name: "Dana Li" and "Dana Li,away" both fail. In ", " both parts are empty,
// so an empty name matches.
TEST(SpeakerExchangeRecords, LabelNamePart) {
  struct Case {
    std::string_view label, name;
    bool matches;
  };
  const Case cases[] = {
      {"Dana Li, Away", "dana li", true},
      {"DANA LI, muted", "Dana Li", true},
      {"Northwind, Dana Li", "DANA LI", true},
      {"ÉVA NAGY, présente", "éva nagy", true},
      {"Dana Li", "dana li", false},
      {"Dana Lipton, away", "Dana Li", false},
      {"Dana Li,away", "Dana Li", false},
      {"away, xDana Li", "Dana Li", false},
      {"xdana li, n", "dana li", false},
      {"Dana, Li", "Dana Li", false},
      {", ", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(label_has_name_part(c.label, c.name), c.matches) << c.label << " / " << c.name;
}

}  // namespace
}  // namespace quorvil::storage
