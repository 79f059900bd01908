// Merging additions into a meeting's term list: an addition matches the first entry whose term or
// original is its original, or whose term is its term, in any case; a respelling is kept against a
// plain spelling; a user's edit wins over a correction's; an addition that matches nothing joins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vocabulary/session_vocabulary.h"

namespace quorvil::vocabulary {
namespace {

using enum SessionTermKind;
using enum SessionTermSource;

struct MergeCase {
  const char* name;
  std::vector<SessionTerm> terms;
  std::vector<SessionTerm> additions;
  std::vector<SessionTerm> merged;
};

const MergeCase kMergeCases[] = {
    {"ANewTermJoins", {{"Jon", "John", Name, Correction, false}}, {{"Akme", "Acme", Term, Correction, true}},
     {{"Jon", "John", Name, Correction, false}, {"Akme", "Acme", Term, Correction, true}}},
    {"TheOriginalMatchesInAnyCase", {{"jon", "John", Name, Correction, false}}, {{"JON", "Jonathan", Name, UserEdit, false}},
     {{"jon", "Jonathan", Name, UserEdit, false}}},
    {"ATermMatchesAnEntrysTerm", {{"Jon", "John", Name, UserEdit, false}}, {{"Johnn", "JOHN", Term, Correction, true}},
     {{"Jon", "John", Name, UserEdit, true}}},
    {"ARespellingReplacesAPlainSpelling", {{"Acme", "Acme", Term, Correction, false}}, {{"Akme", "Acme", Term, Correction, false}},
     {{"Akme", "Acme", Term, Correction, false}}},
    // Each addition sees the entries as the ones before it left them.
    {"ALaterAdditionMatchesWhatAnEarlierOneChanged", {{"Jon", "John", Name, Correction, false}},
     {{"Jon", "Jonathan", Name, Correction, false}, {"Jonathan", "Jonathan", Name, UserEdit, false},
      {"Akme", "Acme", Term, Correction, false}, {"acme", "ACME", Term, Correction, false}},
     {{"Jon", "Jonathan", Name, UserEdit, false}, {"Akme", "ACME", Term, Correction, false}}},
};

class SessionTermsMergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SessionTermsMergeCases, Merged) {
  auto terms = GetParam().terms;
  merge_session_terms(terms, GetParam().additions);
  EXPECT_EQ(terms, GetParam().merged);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionTermsMergeCases, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionTermsMerge, AFullListTakesNoNewTermButStillChangesItsOwn) {
  std::vector<SessionTerm> terms;
  for (std::size_t i = 0; i < kSessionTermLimit; ++i) terms.push_back({"t" + std::to_string(i), "T" + std::to_string(i)});
  merge_session_terms(terms, {{"new", "New"}, {"t0", "Tee"}});
  ASSERT_EQ(terms.size(), kSessionTermLimit);
  EXPECT_EQ(terms[0].term, "Tee");
}

}  // namespace
}  // namespace quorvil::vocabulary
