// The `change` argument of `change_session_vocabulary`: the shapes it is read from and the exact
// messages with which it is refused (the bridge puts them after "invalid args `change` for
// command `change_session_vocabulary`: ").
#include <gtest/gtest.h>

#include "vocabulary_commands/vocabulary_change_request.h"

namespace quorvil::vocabulary_commands {
namespace {

using core::Json;
using vocabulary::SessionTermKind;

// `change` is JSON text that is parsed in the test, so the cases refuse well-formed JSON of the
// wrong shape and not broken syntax.
struct ChangeRefusal {
  const char* name;
  const char* change;
  const char* message;
};

// In the array form the first element is the mode and the lengths in the messages leave it out, so
// `["edit","Jon","Jon","John"]` has length 3. Of two unknown keys the alphabetically first is
// named: `extra`, although `zz` is written before it. A message for two allowed names joins them
// with "or", while longer lists begin with "one of".
const ChangeRefusal kRefusals[] = {
    {"AString", R"("add")", "invalid type: string \"add\", expected internally tagged enum SessionVocabularyChange"},
    {"Null", "null", "invalid type: null, expected internally tagged enum SessionVocabularyChange"},
    {"NoMode", R"({"term":"Acme","kind":"term"})", "missing field `mode`"},
    {"EmptyArray", "[]", "missing field `mode`"},
    {"ModeCapitalised", R"({"mode":"Add","term":"Acme","kind":"term"})",
     "unknown variant `Add`, expected one of `add`, `reviewed`, `undo`, `edit`, `remove`"},
    {"ModeANumber", R"({"mode":1})", "invalid type: integer `1`, expected variant identifier"},
    {"AddWithAnExtraKey", R"({"mode":"add","term":"Acme","kind":"term","zz":1,"extra":2})",
     "unknown field `extra`, expected one of `term`, `kind`, `original`, `meaning`"},
    {"AddWithoutKind", R"({"mode":"add","term":"Acme"})", "missing field `kind`"},
    {"KindCapitalised", R"({"mode":"add","term":"Acme","kind":"Name"})", "unknown variant `Name`, expected `name` or `term`"},
    {"KindIndexTwo", R"({"mode":"add","term":"Acme","kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    {"KindNotUnit", R"({"mode":"add","term":"Acme","kind":{"name":1}})", "invalid type: integer `1`, expected unit variant"},
    {"TermNotAString", R"({"mode":"add","term":5,"kind":"term"})", "invalid type: integer `5`, expected a string"},
    {"EditArrayOfThreeFields", R"(["edit","Jon","Jon","John"])",
     "invalid length 3, expected struct variant SessionVocabularyChange::Edit with 6 elements"},
    {"ReviewedArrayWithoutTerms", R"(["reviewed"])",
     "invalid length 0, expected struct variant SessionVocabularyChange::Reviewed with 1 element"},
    {"AddArrayWithoutKind", R"(["add","Acme"])",
     "invalid length 1, expected struct variant SessionVocabularyChange::Add with 4 elements"},
    {"RemoveArrayTooLong", R"(["remove","Jon","John","x"])", "invalid length 3, expected fewer elements in array"},
    {"RemoveWithTerm", R"({"mode":"remove","original":"Jon","expectedTerm":"John","term":"x"})",
     "unknown field `term`, expected `original` or `expectedTerm`"},
    {"UndoWithoutToken", R"({"mode":"undo"})", "missing field `token`"},
    {"ReviewedTermsNotStrings", R"({"mode":"reviewed","terms":[1]})", "invalid type: integer `1`, expected a string"},
    {"AliasesAnObject", R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name","aliases":{}})",
     "invalid type: map, expected a sequence"},
    {"AliasWithAnUnknownKey",
     R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name","aliases":[{"original":"a","term":"b","x":1}]})",
     "unknown field `x`, expected `original` or `term`"},
    {"AliasWithoutTerm",
     R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name","aliases":[{"original":"a"}]})",
     "missing field `term`"},
};

class VocabularyChangeRefusalTest : public ::testing::TestWithParam<ChangeRefusal> {};

TEST_P(VocabularyChangeRefusalTest, RefusedWithItsMessage) {
  auto read = read_session_vocabulary_change(Json::parse(GetParam().change));
  ASSERT_FALSE(read);
  // The whole message is compared, so a change in quoting, field order or singular and plural ("1
  // element", "4 elements") fails the case.
  EXPECT_EQ(read.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, VocabularyChangeRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Spellings of one change that callers may use interchangeably. A form belongs in `changes` only
// if it gives exactly the same value, including which optional fields are absent.
struct ChangeShapes {
  const char* name;
  std::vector<const char*> changes;  // all read as `expected`
  SessionVocabularyChange expected;
};

// Both optional fields are absent. An absent alias list is not the same as an empty one, so the
// forms that leave `aliases` out or send null must read as `nullopt` and not as an empty vector.
const VocabularyEditChange kJonEdit{"Jon", "Jon", "John", SessionTermKind::Name, std::nullopt, std::nullopt};

// A kind may be its name, its index (0 for name, 1 for term) or a map with one key whose value is
// empty, such as `{"term":null}` or `{"name":{}}`. Trailing optional fields may be missing from an
// array: `["add","Acme",1,null]` gives Acme, Term, no original and no meaning. Objects are matched
// by key in whatever order, while arrays go by position, so in `["Jonny","Johnny"]` the original
// comes first.
const ChangeShapes kShapes[] = {
    {"AddInEveryForm",
     {R"({"mode":"add","term":"Acme","kind":"term"})", R"({"term":"Acme","kind":"term","mode":"add"})",
      R"({"mode":"add","term":"Acme","kind":"term","original":null,"meaning":null})", R"(["add","Acme","term"])",
      R"(["add","Acme",1,null])", R"({"mode":"add","term":"Acme","kind":{"term":null}})"},
     VocabularyAddChange{"Acme", SessionTermKind::Term, std::nullopt, std::nullopt}},
    {"KindAsIndexOrUnitMap",
     {R"({"mode":"add","term":"Jo","kind":0,"original":"jo","meaning":"a name"})",
      R"({"mode":"add","term":"Jo","kind":{"name":{}},"original":"jo","meaning":"a name"})",
      R"(["add","Jo","name","jo","a name"])"},
     VocabularyAddChange{"Jo", SessionTermKind::Name, "jo", "a name"}},
    {"EditWithoutAliases",
     {R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name"})",
      R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name","aliases":null})",
      R"(["edit","Jon","Jon","John","name"])"},
     kJonEdit},
    {"EditWithAliases",
     {R"({"mode":"edit","original":"Jon","expectedTerm":"Jon","term":"John","kind":"name","aliases":[{"term":"Johnny","original":"Jonny"}]})",
      R"(["edit","Jon","Jon","John","name",[["Jonny","Johnny"]]])"},
     VocabularyEditChange{"Jon", "Jon", "John", SessionTermKind::Name, std::vector<AliasSpellingEdit>{{"Jonny", "Johnny"}},
                          std::nullopt}},
    {"Reviewed", {R"({"mode":"reviewed","terms":["Acme","Jo"]})", R"(["reviewed",["Acme","Jo"]])"},
     VocabularyReviewedChange{{"Acme", "Jo"}}},
    {"Undo", {R"({"mode":"undo","token":"t1"})", R"(["undo","t1"])"}, VocabularyUndoChange{"t1"}},
    {"Remove", {R"({"expectedTerm":"John","original":"Jon","mode":"remove"})"}, VocabularyRemoveChange{"Jon", "John"}},
};

// Kept apart from the refusals because each case here holds several inputs with one expected
// value, where a refusal has one input and one message.
class VocabularyChangeShapesTest : public ::testing::TestWithParam<ChangeShapes> {};

TEST_P(VocabularyChangeShapesTest, ReadAlike) {
  for (const char* change : GetParam().changes) {
    auto read = read_session_vocabulary_change(Json::parse(change));
    // An unreadable form ends the case, as there is no value to compare. The text is printed
    // because the case name alone does not tell which form failed.
    ASSERT_TRUE(read) << change << ": " << read.error().message;
    // Continues after a mismatch, so one run reports all the readable forms that give a different
    // change. The comparison covers the kind of change as well as its fields.
    EXPECT_TRUE(*read == GetParam().expected) << change;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VocabularyChangeShapesTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvil::vocabulary_commands
