// Storing summary citations under a verified speaker state: refused for an id outside the
// store, a speaker state that keeps moving, an account switch during the replay, a replay that
// fails and a meeting that changed; otherwise the file holds exactly the given items.
#include "workstream/citations_persistence.h"

#include <gtest/gtest.h>

#include <functional>

#include "speaker_evidence/speaker_history_replay.h"
#include "summary/citation_meeting.h"

namespace quorvil::workstream {
namespace {

using speaker_evidence::ReplayResult;
using speaker_evidence::ScopedSpeakerHistoryReplay;
using summary::SummaryCitationItem;

class CitationsPersistenceTest : public summary::testing::CitationMeetingTest {
 public:
  // Puts an empty citation list on disk first, so that a refused call has a file to leave
  // unchanged and a successful one must overwrite it.
  CitationsPersistenceTest() { write(data("m1") / "summary_citations.json", R"({"items":[]})"); }

  // Names whose revision follows the replay's pass, so that the second read differs.
  void rename_speaker(int pass) {
    // Works on a copy, and the revision depends on the pass (11 for pass 1, 12 for pass 2), so two
    // passes never write the same names.
    auto names = m_names;
    names.revision = 10 + static_cast<std::uint64_t>(pass);
    write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
  }

  // The first item has no passage list and the second an empty one, so both forms go through the
  // store.
  const std::vector<SummaryCitationItem> m_items = {
      SummaryCitationItem{"We agreed on the plan", {"l1"}, {"We agreed on the plan."}, false, std::nullopt},
      SummaryCitationItem{"Jon writes it", {"l2"}, {"Jon writes it."}, true, std::vector<summary::CitationPassage>{}}};
};

TEST_F(CitationsPersistenceTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string id;
    std::function<ReplayResult(int pass)> replay;
    std::string message;
    int passes;
  };
  // The number of passes shows how far each call got: a bad id is refused before any replay, names
  // that keep moving are tried three times, and an account switch or a failing replay ends the
  // call after one pass without a retry.
  const Case cases[] = {
      {"an id that climbs to the parent", "../m1", nullptr, "Invalid path: Invalid session ID", 0},
      {"names that change in every pass", "m1",
       [this](int pass) -> ReplayResult {
         rename_speaker(pass);
         return std::optional<std::string>{};
       },
       "Invalid path: Speaker state changed while evidence was checked. Try again.", 3},
      {"an account switch during the replay", "m1",
       [](int) -> ReplayResult {
         storage::set_active_account_scope(kUser + 1);
         return std::optional<std::string>{};
       },
       "not signed in: no active account scope", 1},
      {"a replay that fails", "m1", [](int) -> ReplayResult { return core::fail("evidence unreadable"); },
       "Invalid path: evidence unreadable", 1},
  };
  const auto before = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left another account active, so each one starts signed in as kUser
    // again.
    storage::set_active_account_scope(kUser);
    int passes = 0;
    std::optional<ScopedSpeakerHistoryReplay> replay;
    // The replacement replay lasts for one case only. The case with the bad id has none, so its
    // count stays at 0.
    if (c.replay) replay.emplace([&](auto&&...) { return c.replay(++passes); });
    auto persisted = persist_summary_citations(root(), c.id, m_items);
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error().message(), c.message);
    EXPECT_EQ(passes, c.passes);
    // The speaker names moved, nothing else.
    auto now = files();
    // The speaker names are left out on both sides because the replay itself rewrites them in one
    // of the cases; a changed citations file would still show up here.
    now.erase("data/speaker_names.json");
    auto then = before;
    then.erase("data/speaker_names.json");
    EXPECT_EQ(now, then);
    // The account that became active during the replay must not receive a copy of the meeting.
    EXPECT_FALSE(std::filesystem::exists(account_folder(kUser + 1) / "m1"));
  }
}

TEST_F(CitationsPersistenceTest, AStableStateStoresExactlyTheItems) {
  // One change between the two reads is retried, then the state holds.
  int passes = 0;
  ScopedSpeakerHistoryReplay replay([&](auto&&...) -> ReplayResult {
    // Pass 1 changes the names between the two reads, which forces a second attempt. Pass 2
    // changes nothing, the reads agree, and the write goes ahead after exactly two passes.
    if (++passes == 1) rename_speaker(passes);
    return std::optional<std::string>{};
  });
  ASSERT_TRUE(persist_summary_citations(root(), "m1", m_items));
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(file("data/summary_citations.json"), summary::summary_citations_indented(m_items).value());
}

TEST_F(CitationsPersistenceTest, TheCheckRunsOnTheAcceptedStateBeforeTheWrite) {
  const auto before = files();
  std::vector<std::string> seen;
  // Records the speakers it is shown and then declines. A second run of the check would add the
  // names again and break the comparison with two entries below.
  auto refuse = [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot&) -> storage::StorageResult<bool> {
    for (const auto& line : state.lines) seen.push_back(line.speaker.value_or(""));
    return false;
  };
  auto refused = persist_summary_citations_if(root(), "m1", m_items, refuse);
  // A check that says no is a normal result holding false, not an error. The caller has to look at
  // the value to learn whether anything was written.
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_FALSE(*refused);
  EXPECT_EQ(seen, (std::vector<std::string>{"A. Lee", "speaker_2"}));
  EXPECT_EQ(files(), before);

  // An error from the check itself reaches the caller with its own message, and the files stay as
  // they were.
  auto failing = [](const speaker_evidence::SpeakerState&, const storage::StorageRoot&) -> storage::StorageResult<bool> {
    return std::unexpected(storage::SessionStorageError::json("broken"));
  };
  auto failed = persist_summary_citations_if(root(), "m1", m_items, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "JSON error: broken");
  EXPECT_EQ(files(), before);

  auto accept = [](const speaker_evidence::SpeakerState&, const storage::StorageRoot&) -> storage::StorageResult<bool> {
    return true;
  };
  auto written = persist_summary_citations_if(root(), "m1", m_items, accept);
  // Both parts are needed: the call succeeded, and its value says the items were stored.
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(file("data/summary_citations.json"), summary::summary_citations_indented(m_items).value());
}

}  // namespace
}  // namespace quorvil::workstream
