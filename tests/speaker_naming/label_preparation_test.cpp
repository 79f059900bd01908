/*
 * Builds small meeting scans in memory, passes them to prepare_participant_labels and checks which
 * on-screen labels the rules settle and which are left to be asked about. Results come back as
 * local and remote names, keyed by the lower-cased label and holding either a display name or
 * nothing, beside a list of queries. One test walks a table of scans, the next goes past the count
 * limits, and the last pins the exact JSON text of a query list.
 */
#include "speaker_naming/label_preparation.h"

#include <gtest/gtest.h>

namespace quorvil::speaker_naming {
namespace {

using observation::CompleteScan;
using observation::Participant;
using observation::TeamsLayout;
using Names = storage::LabelNames;

// One scan: labels with "*" in front are the local participant's.
struct ScanOf {
  ScanOf(std::vector<std::string> l, std::vector<std::string> j = {}, TeamsLayout t = TeamsLayout::Gallery)
      : labels(std::move(l)), joined(std::move(j)), layout(t) {}
  std::vector<std::string> labels;
  std::vector<std::string> joined;
  TeamsLayout layout = TeamsLayout::Gallery;
};

attribution::ArchiveClockEvidence evidence_of(const std::vector<ScanOf>& scans) {
  attribution::ArchiveClockEvidence evidence;
  // The clock is optional and starts out empty, so it has to be created before scans can be added
  // through it below.
  evidence.clock.emplace();
  for (const auto& of : scans) {
    CompleteScan scan;
    scan.layout = of.layout;
    scan.joined_names = of.joined;
    for (const auto& label : of.labels) {
      Participant participant;
      // The star is test notation only: "*Dana Li" becomes a participant named "Dana Li" with
      // is_self set, while an unstarred label leaves is_self untouched.
      const bool local = label.starts_with("*");
      participant.name = local ? label.substr(1) : label;
      if (local) participant.is_self = true;
      scan.participants.push_back(participant);
    }
    evidence.clock->scans.push_back({scan});
  }
  return evidence;
}

TEST(LabelPreparationTest, RulesResolveWhatTheyCanAndQueryTheRest) {
  struct Case {
    const char* what;
    std::vector<ScanOf> scans;
    Names local, remote;
    // Each query holds its id, the label in its original case, the candidate roster names and
    // whether the label is local.
    std::vector<summary::ParticipantLabel> queries;
  };
  // An empty name in the expected maps does not by itself mean a query: shared content stays
  // unnamed and unasked. In the twin row, "Sam Roe" is seen in two scans and its unverified form
  // in one, so the rarer label takes the name and the frequent one is asked about.
  const Case cases[] = {
      {"own name alone and a guest named on the roster",
       {{{"*Dana Li", "Sam Roe (Guest)"}, {"Sam Roe"}}},
       {},
       {{"sam roe (guest)", "Sam Roe"}},
       {}},
      {"an organisation after a comma",
       {{{"*Dana Li, Northwind", "Ann Lee"}, {"Dana Li", "Ann Lee"}}},
       {{"dana li, northwind", "Dana Li"}},
       {{"ann lee", "Ann Lee"}},
       {}},
      {"a label without candidates is asked with an empty roster",
       {{{"Room 4 (Ann)"}}},
       {},
       {{"room 4 (ann)", std::nullopt}},
       {{0, "Room 4 (Ann)", {}, false}}},
      {"shared content is left unnamed and not asked",
       {{{"Content shared by Sam"}}},
       {},
       {{"content shared by sam", std::nullopt}},
       {}},
      {"an unverified twin of a label seen more often",
       {{{"Sam Roe", "Sam Roe Unverified"}}, {{"Sam Roe"}}},
       {},
       {{"sam roe", std::nullopt}, {"sam roe unverified", "Sam Roe"}},
       {{0, "Sam Roe", {}, false}}},
      {"two roster names in one label are asked with both",
       {{{"Ann Lee and Sam Roe"}, {"Ann Lee", "Sam Roe"}}},
       {},
       {{"ann lee and sam roe", std::nullopt}},
       {{0, "Ann Lee and Sam Roe", {"Ann Lee", "Sam Roe"}, false}}},
      {"a local label seen twice covers its comma variant",
       {{{"*Dana Li"}}, {{"*Dana Li"}}, {{"*Guest, Dana Li"}}},
       {{"dana li", "Dana Li"}, {"guest, dana li", "Dana Li"}},
       {},
       {}},
      {"two unrelated local labels, neither the majority",
       {{{"*Dana Li"}}, {{"*Desk 7"}}},
       {{"dana li", std::nullopt}, {"desk 7", std::nullopt}},
       {},
       {{0, "Dana Li", {}, true}, {1, "Desk 7", {}, true}}},
      {"placeholders are no labels",
       {{{"*me", "Unverified"}, {"You"}}},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    const PreparedLabels prepared = prepare_participant_labels(evidence_of(c.scans));
    EXPECT_EQ(prepared.labels.local, c.local) << c.what;
    EXPECT_EQ(prepared.labels.remote, c.remote) << c.what;
    EXPECT_EQ(prepared.queries, c.queries) << c.what;
    EXPECT_FALSE(prepared.labels.omit_local) << c.what;
  }
}

TEST(LabelPreparationTest, LimitsDropWhatIsTooMuch) {
  ScanOf many({});
  // Thirteen local labels are too many, so the local side is dropped as a whole and flagged with
  // omit_local instead of being cut down to a first few.
  for (int i = 0; i < 13; ++i) many.labels.push_back("*Desk " + std::to_string(i));
  // The remote side is truncated instead: the 14 rooms, "Room 10" to "Room 23", shrink to
  // kMaximumRemoteLabels entries.
  for (int i = 0; i < 14; ++i) many.labels.push_back("Room " + std::to_string(i + 10));
  const PreparedLabels prepared = prepare_participant_labels(evidence_of({many}));
  EXPECT_TRUE(prepared.labels.omit_local);
  EXPECT_TRUE(prepared.labels.local.empty());
  EXPECT_EQ(prepared.labels.remote.size(), kMaximumRemoteLabels);
  ASSERT_EQ(prepared.queries.size(), kMaximumLabelQueries);
  // Ids run from zero without gaps after the cut, so an id is also the position of its query.
  for (std::size_t id = 0; id < prepared.queries.size(); ++id) EXPECT_EQ(prepared.queries[id].id, id);

  // The label "Ann" would have candidates among "Ann 0" to "Ann 32", but a roster of 33 names
  // counts as no roster, so the label stays unnamed.
  ScanOf roster{{"Ann"}, {}, TeamsLayout::Roster};
  for (int i = 0; i < 33; ++i) roster.joined.push_back("Ann " + std::to_string(i));
  const PreparedLabels crowded = prepare_participant_labels(evidence_of({roster}));
  EXPECT_EQ(crowded.labels.remote, (Names{{"ann", std::nullopt}})) << "33 roster names are none";
}

TEST(LabelPreparationTest, QueryText) {
  // Quotes in a label are escaped, and an empty roster is written as [] rather than left out.
  EXPECT_EQ(write_label_queries({{0, "Sam \"R\"", {"Sam", "Ann"}, false}, {1, "Dana", {}, true}}),
            R"([{"id":0,"label":"Sam \"R\"","roster":["Sam","Ann"],"local":false},)"
            R"({"id":1,"label":"Dana","roster":[],"local":true}])");
  EXPECT_EQ(write_label_queries({}), "[]");
}

}  // namespace
}  // namespace quorvil::speaker_naming
