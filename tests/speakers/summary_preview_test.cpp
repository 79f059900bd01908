// A stored summary preview is shown only while it may be trusted.
#include "speakers/summary_preview.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"

namespace quorvil::speakers {
namespace {

using core::Json;

class SummaryPreviewTest : public sessions::MeetingStoreTest {
 public:
  SummaryPreviewTest() { make_meeting("m1", storage::SessionState::Ready); }

  std::optional<SummaryPreview> with(Json preview) {
    write(data("m1") / "summary_preview.json", preview.dump());
    return load_summary_preview(root(), "m1", nullptr);
  }

  static Json preview() {
    return Json{{"sessionId", "m1"}, {"attemptId", "a1"}, {"startedAtMs", 1000}, {"state", "generating"},
                {"content", "Draft"}};
  }
};

TEST_F(SummaryPreviewTest, ReadBackWithItsCurrencyRules) {
  auto read = with(preview());
  ASSERT_TRUE(read);
  EXPECT_EQ(summary_preview_to_json(*read).dump(),
            R"({"speakerRevision":0,"speakerNamesStale":false,"sessionId":"m1","attemptId":"a1","startedAtMs":1000,)"
            R"("recordingStoppedAtMs":0,"state":"interrupted","content":"Draft"})");
  add_active_summary_attempt("a1");
  EXPECT_EQ(with(preview())->state, "generating");
  auto moved = preview();
  moved["speakerRevision"] = 3;
  EXPECT_EQ(with(moved)->state, "interrupted");
  EXPECT_TRUE(with(moved)->speaker_names_stale);
  remove_active_summary_attempt("a1");

  auto other = preview();
  other["sessionId"] = "m2";
  EXPECT_FALSE(with(other));
  auto blank = preview();
  blank["content"] = " \n";
  EXPECT_FALSE(with(blank));
  auto without_state = preview();
  without_state.erase("state");
  EXPECT_FALSE(with(without_state));
  auto bad_references = preview();
  bad_references["references"] = Json{{"body", Json::array()}, {"evidence", Json::array()}};
  EXPECT_FALSE(with(bad_references));

  // A saved note made after the preview started supersedes it.
  write(folder("m1") / "summary.md", "S");
  write(data("m1") / "notes.json",
        R"({"notes":[{"content":"S","createdAt":"1970-01-01T00:00:02+00:00","id":"n","isEdited":false,"sessionId":"m1",)"
        R"("updatedAt":"x"}],"summary":"S"})");
  EXPECT_FALSE(with(preview()));
}

}  // namespace
}  // namespace quorvil::speakers
