// The screen-context check's decision: the rule that accepts exactly the fixture frame, and the
// product server's answers within the check's limit.
#include "selfcheck/visual_check/visual_check_decision.h"

#include <gtest/gtest.h>

#include "core/png_codec.h"
#include "support/product_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;

// The routes are keyed by method and path, while the server's count takes the path alone.
constexpr const char* kDecisionRoute = "POST /api/screen-context/decide";

// A 32 by 24 grey image as PNG, with no raw image beside it. It needs no marker, since the answers
// about it are scripted.
visual::RingFrame png_frame() {
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(32 * 24 * 3, 0x80), .width = 32, .height = 24};
  auto png = *core::encode_png_rgb(image);
  return {.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(png)),
          .captured_at_ms = 1'000,
          .observed_until_ms = 1'000,
          .frame_id = 1'000,
          .raw_image = nullptr};
}

TEST(VisualCheckDecisionTest, OnlyASureAnswerForExactlyOneFrameAcceptsTheFixture) {
  struct Case {
    double probability;
    std::optional<std::vector<std::uint64_t>> selected;
    std::size_t offered;
    bool accepted;
  };
  // 0.85 still passes and 0.84 does not. An empty list is not the same as none: an empty one means
  // no frame was chosen, while without a list a single offered frame is taken as chosen and two
  // are not.
  const Case cases[] = {
      {0.9, std::vector<std::uint64_t>{0}, 1, true},  {0.85, std::vector<std::uint64_t>{0}, 1, true},
      {0.84, std::vector<std::uint64_t>{0}, 1, false}, {0.9, std::vector<std::uint64_t>{0, 1}, 2, false},
      {0.9, std::vector<std::uint64_t>{}, 1, false},   {0.9, std::nullopt, 1, true},
      {0.9, std::nullopt, 2, false},
  };
  for (const auto& c : cases) {
    visual::PreparedDecision request;
    // The copies share one PNG buffer. Their frame_id is 1'000, yet the answers name 0 and 1: the
    // ids in an answer are places among the frames offered.
    request.frames.assign(c.offered, png_frame());
    const visual::DecisionAnswer answer{.visual_reference = c.probability, .change_request = 0,
                                        .selected_frame_ids = c.selected};
    // In the message, 99 stands for an answer without a list.
    EXPECT_EQ(decision_selects_fixture(answer, request), c.accepted)
        << c.probability << " " << (c.selected ? c.selected->size() : 99) << " of " << c.offered;
  }
}

class VisualCheckServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = testing::start_suite_product_server(); }
  static void TearDownTestSuite() { s_server.reset(); }

  void answer(core::Json route) const { s_server->configure({{"routes", {{kDecisionRoute, std::move(route)}}}}); }
  core::Result<visual::DecisionAnswer> ask(std::chrono::milliseconds limit) {
    auto made = visual::screen_context_decide_url(s_server->base_url(), "tok-visual");
    EXPECT_TRUE(made);
    commands::DecisionOptions options;
    options.provider = commands::DecisionProvider::Openai;
    options.visual_detection_enabled = true;
    auto client = visual::init_screen_context_client(std::move(*made), options);
    EXPECT_TRUE(client);
    visual::DecisionInputs inputs{.transcript_id = "visual:1001", .preceding_dialogue = "PROJECT ATLAS",
                                  .segment = "", .last_successful_capture = std::nullopt, .screen_changed = true,
                                  .visual_dir = dir.path(), .frames = {png_frame()}};
    // The outer 60 s guard the test against hanging; they must be longer than `limit`, or the
    // check's own timeout code would not be seen.
    return testing::run(ask_visual_decision(std::move(inputs), std::move(*client), limit), 60s);
  }
  std::string code(std::chrono::milliseconds limit = 30s) {
    auto answered = ask(limit);
    return answered ? "answered" : answered.error().message;
  }

  static inline std::unique_ptr<testing::ProductServer> s_server;
  testing::TempDir dir;
};

TEST_F(VisualCheckServerTest, TheAnswerComesBackOrTheCheckSaysWhyNot) {
  answer({{"status", 200}, {"body", R"({"visual_reference": 0.84, "change_request": 0, "selected_frame_ids": [0]})"}});
  auto unsure = ask(30s);
  ASSERT_TRUE(unsure) << unsure.error().message;
  // A probability below what the rule accepts is still an answer here; judging it is left to
  // decision_selects_fixture.
  EXPECT_EQ(unsure->visual_reference, 0.84);
  answer({{"status", 500}, {"body", "{}"}});
  EXPECT_EQ(code(), "visual_ai_failed");
  // No answer within the check's limit (a short one here): the question is abandoned.
  answer({{"hold", true}});
  EXPECT_EQ(code(200ms), "visual_ai_timeout");
  // One request for each of the three questions: the failed one was not repeated, and the
  // abandoned one had reached the server.
  EXPECT_EQ(s_server->count("/api/screen-context/decide"), 3u);
}

}  // namespace
}  // namespace quorvil::selfcheck
