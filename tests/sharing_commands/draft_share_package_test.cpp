// The draft summary packed as a one-note meeting: its title cut to 240 bytes after whole
// characters, the warning above the draft, and the refusal of a draft that is not the one
// shown, is finished, or was made before the speakers' current names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sharing_commands/draft_share_package.h"
#include "sharing_commands/shareable_meeting.h"
#include "speakers/summary_preview.h"
#include "support/store_fixture.h"

namespace quorvil::sharing_commands {
namespace {

// Builds packages from files on disk: seed() stores a meeting and its summary_preview.json, and
// build() packs the draft of that same meeting, found by the default id of ShareableMeeting. The
// fixture registers kAttempt as running before a test body starts, and draft() stamps that id on
// what it returns, so a refused case differs from the accepted one in a single respect. The title
// rule is tested apart, on draft_title() alone.
const std::string kAttempt = "5f0c8a52-3b1d-4e8f-9a7c-0d1e2f3a4b5c";

class DraftSharePackageTest : public sessions::StoreTest {
 protected:
  // A draft of an attempt this process is still producing keeps its stored state.
  DraftSharePackageTest() {
    storage::set_active_account_scope(1);
    speakers::add_active_summary_attempt(kAttempt);
  }
  // The set of running attempts lives outside the fixture, so the id is taken out again; left in,
  // it would still count as running in later tests of this process.
  ~DraftSharePackageTest() override { speakers::remove_active_summary_attempt(kAttempt); }

  // The preview takes the meeting's own id here, so draft() can leave it unset. A failed ASSERT
  // only leaves this helper, not the test that called it.
  void seed(const std::string& name, speakers::SummaryPreview preview) {
    ShareableMeeting m;
    m.name = name;
    m.lines = {spoken("L1", "We ship on Friday")};
    seed_shareable_meeting(root(), m);
    preview.session_id = m.id;
    ASSERT_TRUE(storage::write_file_atomic(storage::session_dir_path(root(), m.id) / "data" / "summary_preview.json",
                                           speakers::summary_preview_to_json(preview).dump()));
  }
  static speakers::SummaryPreview draft(std::string state = "generating") {
    speakers::SummaryPreview preview;
    preview.attempt_id = kAttempt;
    preview.state = std::move(state);
    preview.content = "## Decisions\n- Ship on Friday.\n";
    return preview;
  }
  core::Result<sharing::SharedSessionPackage> build(std::string_view attempt = kAttempt) {
    return build_summary_preview_package(root(), ShareableMeeting{}.id, attempt);
  }
};

TEST_F(DraftSharePackageTest, ADraftIsOneMarkedNote) {
  seed("Budget review", draft());
  auto package = build();
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->title, "Draft — Budget review");
  EXPECT_EQ(package->meeting_date, "2026-03-04T10:00:00+00:00");
  // The seeded meeting does hold the line L1; a draft travels without it.
  EXPECT_TRUE(package->transcript.empty());
  EXPECT_TRUE(package->todos.empty());
  EXPECT_FALSE(package->summary_speaker_names_stale);
  ASSERT_EQ(package->notes.size(), 1u);
  EXPECT_EQ(package->notes[0], (sharing::SharedNote{"preview-" + kAttempt,
                                                    "> Draft summary — may change after review.\n\n## Decisions\n- Ship on Friday.\n",
                                                    false, "2026-03-04T10:00:00+00:00", "2026-03-04T11:00:00+00:00"}));
}

TEST_F(DraftSharePackageTest, TitlesAreCutAfterWholeCharacters) {
  // The dash takes three bytes in UTF-8, so "Draft — " is 10 bytes and 230 of the 240 remain for
  // the name. With 229 letters the two bytes of "é" would reach 231, so the title ends at 239
  // bytes; with 228 they fit exactly.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(300, 'a'), "Draft — " + std::string(230, 'a')},
      // The 231st byte of the name falls inside "é": the title stops before it.
      {std::string(229, 'a') + "é" + "tail", "Draft — " + std::string(229, 'a')},
      {std::string(228, 'a') + "é" + "tail", "Draft — " + std::string(228, 'a') + "é"},
      {"Short", "Draft — Short"},
  };
  for (const auto& [name, title] : cases) {
    EXPECT_EQ(draft_title(name), title) << name;
    EXPECT_LE(draft_title(name).size(), kMaxDraftTitleBytes);
  }
}

TEST_F(DraftSharePackageTest, Refusals) {
  auto stale = draft();
  stale.speaker_revision = 4;  // the meeting's names are at revision 0
  struct Case {
    const char* what;
    std::optional<speakers::SummaryPreview> stored;
    std::string attempt;
    std::string expected;
  };
  // Form and match are refused with different texts. The upper-case id is a well-formed UUID but
  // not the stored string, so it counts as a draft that is gone; "attempt-1" fails on its form.
  const Case cases[] = {
      {"an attempt id in upper case", draft(), "5F0C8A52-3B1D-4E8F-9A7C-0D1E2F3A4B5C", std::string(kDraftGone)},
      {"another draft", draft(), "00000000-0000-4000-8000-000000000000", std::string(kDraftGone)},
      {"a finished draft", draft("complete"), kAttempt, std::string(kDraftGone)},
      {"a draft before the names changed", stale, kAttempt, std::string(kDraftGone)},
      {"no draft", std::nullopt, kAttempt, std::string(kDraftGone)},
      {"an attempt id that is no UUID", draft(), "attempt-1", std::string(kInvalidDraft)},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      seed("Budget review", *c.stored);
    } else {
      // Earlier cases have already stored the meeting, so only its draft is missing here.
      std::filesystem::remove(storage::session_dir_path(root(), ShareableMeeting{}.id) / "data" / "summary_preview.json");
    }
    auto package = build(c.attempt);
    ASSERT_FALSE(package) << c.what;
    EXPECT_EQ(package.error().message, c.expected) << c.what;
  }
  // A meeting id with a slash gets the text of a malformed attempt id, even though kAttempt itself
  // is well formed.
  auto invalid = build_summary_preview_package(root(), "a/b", kAttempt);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, kInvalidDraft);
}

}  // namespace
}  // namespace quorvil::sharing_commands
