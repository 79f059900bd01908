// An opened meeting in the chat window under a private X server: its transcript under its own
// heading, and no text of the window cut off or pressed against its side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/layout_problems.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kLaidOutMeeting = "2026-03-09_093000";

class MeetingViewLayoutTest : public MeetingWindowTest {};

TEST_F(MeetingViewLayoutTest, TheTranscriptHasItsHeadingAndNoTextIsCutOff) {
  make_summarised_meeting(kLaidOutMeeting, "2026-03-09T09:30:00+01:00", "The budget is approved.",
                          "## Decisions\n- Budget **approved**.\n");
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string content = "[data-testid=\"chatbot-content\"]";
  EXPECT_TRUE(shows(::quorvil::testing::layout_problems(content), Json::array()));
  click(std::string(".meetings-row[data-meeting-id=\"") + kLaidOutMeeting + "\"]");
  // The heading stands right above the lines it names.
  EXPECT_TRUE(shows("const h = document.querySelector('.meetings-transcript-heading');"
                    "return h ? [h.textContent, h.nextElementSibling?.className ?? null] : null;",
                    Json::array({"Transcript", "meetings-transcript"})));
  EXPECT_TRUE(shows(::quorvil::testing::layout_problems(content), Json::array()));
  (void)host->eval("chatbot", "document.querySelector('.meetings-transcript-heading').scrollIntoView({block: 'center'}); return 1;");
  ::testing::AssertionResult pictured = ::testing::AssertionFailure();
  EXPECT_TRUE(::quorvil::testing::wait_until([&] {
    pictured = ::quorvil::testing::pictured(*host, "chatbot", "meeting-transcript-heading",
                                            {".meetings-transcript-heading", ".meetings-line"});
    return static_cast<bool>(pictured);
  })) << pictured.message();
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
