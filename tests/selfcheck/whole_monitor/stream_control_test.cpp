// One whitelisted screenshot under stream control with a scripted screenshot manager: the slot
// taken once, the deadline, the size, the registry of at most four, cancellation and the drain.
#include "selfcheck/whole_monitor/stream_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

using Clock = std::chrono::steady_clock;
// A slot carries one request together with the function that answers it. Capturing uses up the
// request and leaves a picture in the slot, and taking the picture empties it again. The
// controlled run puts an actor around those two steps, enters it in a registry and applies a
// deadline of its own beside the slot's. The size is kept small: 8 × 4 pixels at 4 bytes make 128
// bytes.
constexpr std::uint64_t kShotWidth = 8;
constexpr std::uint64_t kShotHeight = 4;

// Answers a picture of `width` × `height` and counts the requests.
struct ScriptedManager {
  // Atomic because the manager may be called on a thread other than the test's.
  std::atomic<int> requests{0};
  std::uint64_t width = kShotWidth;
  bool fails = false;

  // The returned function points back to this object, so the script must live as long as any slot
  // that holds the function.
  ScreenshotManager manager() {
    return [this](const WhitelistFilter&, const WhitelistConfiguration&) -> core::Result<WhitelistFrame> {
      ++requests;
      if (fails) return core::fail("refused");
      // The buffer fits the size it reports even when the width is changed: 7 × 4 × 4 = 112 bytes.
      // What is wrong then is only the difference from the size requested.
      return WhitelistFrame{std::vector<std::uint8_t>(width * kShotHeight * 4, 7), width, kShotHeight};
    };
  }
};

// The request asks for exactly 8 × 4 pixels and 128 bytes, whatever the script will answer.
std::shared_ptr<CaptureRequestSlot> slot_for(ScreenshotManager manager, Clock::time_point deadline) {
  WhitelistRequest request{deadline, {}, {kShotWidth, kShotHeight}, kShotWidth * kShotHeight * 4};
  return std::make_shared<CaptureRequestSlot>(std::move(request), std::move(manager));
}

std::string code_of(const core::Result<WhitelistFrame>& outcome) { return outcome ? "frame" : outcome.error().message; }

TEST(OneshotCaptureTest, TheOperationsTakeTheRequestAndThePicturesOnce) {
  struct Case {
    const char* name;
    std::uint64_t width;
    bool fails;
    std::chrono::seconds deadline;
    std::string start;
    int requests;
  };
  // The request count separates the failures: a deadline of zero seconds has been reached by the
  // time of the call, so the manager is not asked, while a wrong size or a refusal shows only
  // after asking.
  const Case cases[] = {
      {"taken", kShotWidth, false, std::chrono::seconds(60), "ok", 1},
      {"deadline reached", kShotWidth, false, std::chrono::seconds(0), "whole_monitor_whitelist_timeout", 0},
      {"another size", kShotWidth - 1, false, std::chrono::seconds(60), "whole_monitor_whitelist_dimensions_invalid", 1},
      {"capture refused", kShotWidth, true, std::chrono::seconds(60), "whole_monitor_whitelist_capture_failed", 1},
  };
  for (const auto& c : cases) {
    ScriptedManager script;
    script.width = c.width;
    script.fails = c.fails;
    auto slot = slot_for(script.manager(), Clock::now() + c.deadline);
    auto started = testing::run(capture_whitelisted_frame(*slot));
    EXPECT_EQ(started ? "ok" : started.error().message, c.start) << c.name;
    EXPECT_EQ(script.requests.load(), c.requests) << c.name;
    // The first call uses up the request whether it succeeded or not. A second call is refused
    // without reaching the manager, so a failed slot cannot be tried again.
    auto again = testing::run(capture_whitelisted_frame(*slot));
    EXPECT_EQ(again ? "ok" : again.error().message, "whole_monitor_whitelist_request_reused") << c.name;
    EXPECT_EQ(script.requests.load(), c.requests) << c.name;
    // Only a successful capture leaves a picture to take. After a failure the first take already
    // answers as the second one does after a success.
    EXPECT_EQ(code_of(take_whitelisted_frame(*slot)), c.start == "ok" ? "frame" : "whole_monitor_whitelist_request_incomplete")
        << c.name;
    EXPECT_EQ(code_of(take_whitelisted_frame(*slot)), "whole_monitor_whitelist_request_incomplete") << c.name;
  }
}

TEST(StreamControlTest, AControlledShotHandsOverItsPicture) {
  StreamControlRegistry registry;
  ScriptedManager script;
  // Two deadlines are given: the slot's for the request itself, and the control's for the whole
  // run.
  auto shot = testing::run(run_controlled_oneshot(slot_for(script.manager(), Clock::now() + std::chrono::seconds(60)),
                                                  Clock::now() + std::chrono::seconds(60), registry));
  ASSERT_TRUE(shot.outcome) << shot.outcome.error().message;
  EXPECT_EQ(shot.outcome->pixels.size(), kShotWidth * kShotHeight * 4);
  EXPECT_TRUE(shot.request_completed);
  ScriptedManager refusing;
  refusing.fails = true;
  auto failed = testing::run(run_controlled_oneshot(slot_for(refusing.manager(), Clock::now() + std::chrono::seconds(60)),
                                                    Clock::now() + std::chrono::seconds(60), registry));
  EXPECT_EQ(code_of(failed.outcome), "whole_monitor_whitelist_capture_failed");
  // Completed means that the request brought a picture; a refusal by the manager does not count.
  EXPECT_FALSE(failed.request_completed);
  // The frame deadline, two seconds before the deadline, has passed already.
  auto late = testing::run(run_controlled_oneshot(slot_for(script.manager(), Clock::now() + std::chrono::seconds(60)),
                                                  Clock::now() + std::chrono::milliseconds(1900), registry));
  // The control deadline is 1900 ms away, so the frame deadline lies about 100 ms in the past. The
  // request still completes, but its picture comes too late to be handed over.
  EXPECT_EQ(code_of(late.outcome), "whole_monitor_control_frame_timeout");
  EXPECT_TRUE(late.request_completed);
}

TEST(StreamControlTest, ACallerThatGivesUpCancelsTheActor) {
  StreamControlRegistry registry;
  // Holds the manager inside its call until the test lets go, so the caller's deadline passes with
  // the screenshot still under way.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> asked{false};
  ScreenshotManager held = [&](const WhitelistFilter&, const WhitelistConfiguration&) -> core::Result<WhitelistFrame> {
    asked = true;
    released.wait();
    return WhitelistFrame{std::vector<std::uint8_t>(kShotWidth * kShotHeight * 4, 7), kShotWidth, kShotHeight};
  };
  auto shot = testing::run(run_controlled_oneshot(slot_for(held, Clock::now() + std::chrono::seconds(60)),
                                                  Clock::now() + std::chrono::milliseconds(50), registry));
  // With 50 ms left the frame deadline has passed too, but no picture has arrived to be judged by
  // it, so the caller reports the control deadline.
  EXPECT_EQ(code_of(shot.outcome), "whole_monitor_control_deadline");
  // The caller can return before the manager has noted the call, so the test waits until the actor
  // is known to be inside it.
  ASSERT_TRUE(testing::wait_until([&] { return asked.load(); }));
  // The actor still holds its entry: the drain sees it end once the picture comes, cancelled.
  auto entries = registry.close_and_cancel();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0]->ended.load());
  release.set_value();
  // The held function refers to local variables of this test, so the actor has to end before they
  // go out of scope.
  ASSERT_TRUE(testing::wait_until([&] { return entries[0]->ended.load(); }));
  // The request did complete, although nobody was waiting for it any more, and the stop is
  // acknowledged as well; the two flags do not exclude each other.
  EXPECT_TRUE(entries[0]->request_completed.load());
  EXPECT_TRUE(entries[0]->stop_acknowledged.load());
  // The only entry has ended, so room is not the reason for this refusal: a closed registry takes
  // no more actors.
  auto closed = registry.register_control();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "whole_monitor_control_ownership_unavailable");
}

TEST(StreamControlTest, AtMostFourLiveActors) {
  StreamControlRegistry registry;
  std::vector<std::shared_ptr<ControlFlags>> live;
  // The entries are kept so that the test can mark one of them as ended.
  for (int i = 0; i < 4; ++i) live.push_back(*registry.register_control());
  auto fifth = registry.register_control();
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message, "whole_monitor_control_ownership_unavailable");
  live[1]->ended = true;
  // The returned entry is dropped at once, and the next registration is refused all the same. A
  // place is held until the entry is marked as ended, not for as long as a caller keeps it.
  EXPECT_TRUE(registry.register_control());
  EXPECT_FALSE(registry.register_control()) << "the ended entry made room for one";
  StreamControlRegistry unconfirmed;
  // This registry has no entries at all; one stop that could not be confirmed is enough to refuse
  // new actors.
  unconfirmed.mark_stop_unconfirmed();
  EXPECT_FALSE(unconfirmed.register_control());
}

}  // namespace
}  // namespace quorvil::selfcheck
