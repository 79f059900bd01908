/*
 * These tests drive the helpers that let a companion start, follow and finish a meeting, calling
 * them directly with no command bridge between. Coroutine results go through run, which blocks
 * until the task has ended and hands back its value. The finish cases feed in scripted outcomes,
 * and the ownership tests work on a real SessionManager over the fixture's store, so changing a
 * record on disk changes what the next refresh sees. The digest limit is tested on a hand-moved
 * clock, so 180 seconds pass without waiting.
 */
#include "sessions/companion_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "sessions/session_updates.h"
#include "storage/session_record.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using core::Json;
using testing::run;
using namespace std::chrono_literals;

TEST(CompanionBridgeTest, MeetingIdsAreCheckedBySyntax) {
  for (const char* id : {"2025-03-04_091502_Réunion", "会议_1", "a", "A-b_9"}) EXPECT_TRUE(is_valid_session_id(id)) << id;
  // A dot is refused anywhere, which rules out ".." as well as "a.b"; the last id is a lone byte
  // that is not valid UTF-8.
  for (const char* id : {"", "a/b", "a.b", "a b", "..", "a\\b", "\xff"}) EXPECT_FALSE(is_valid_session_id(id)) << id;
}

TEST(CompanionBridgeTest, WireTextsAndTheExtractionProfile) {
  EXPECT_EQ(session_state_json(storage::SessionState::Paused), Json("paused"));
  EXPECT_EQ(session_state_json(storage::SessionState::Executing), Json("executing"));
  EXPECT_EQ(start_error_text(std::nullopt), "start failed");
  EXPECT_EQ(start_error_text(std::string("Microphone busy")), "Microphone busy");
  agent::OpencodeAgentService service;
  // Set so the check below can show that switching the agent leaves the rest of the service as it
  // was.
  service.base_url = "http://127.0.0.1:4096";
  const auto extraction = with_extraction_profile(service);
  EXPECT_EQ(extraction.agent, "extraction");
  EXPECT_EQ(extraction.base_url, service.base_url);
}

TEST(CompanionBridgeTest, TheFinishAnswersTheMeetingOrItsFailure) {
  Session finished;
  finished.id = "m1";
  finished.name = "Standup";
  finished.state = storage::SessionState::Ready;
  finished.created_at = "2026-03-01T10:00:00+00:00";
  finished.updated_at = "2026-03-01T11:00:00+00:00";
  struct Case {
    const char* name;
    OwnedFinish finish;
    core::Result<Json> answer;
  };
  auto returning = [](OwnedFinishOutcome outcome) -> OwnedFinish {
    // Captured by value because the lambda runs long after the parameter of returning is gone.
    return [outcome]() -> core::Task<OwnedFinishOutcome> { co_return outcome; };
  };
  // An outcome holds the success flag, the error text and the meeting. Success without a meeting
  // is still an answer, with a null session, while a failure without a text and a thrown exception
  // share one fixed text, so "lost" never reaches the caller.
  const std::vector<Case> cases = {
      {"finished", returning({true, std::nullopt, finished}), Json{{"session", session_to_json(finished)}}},
      {"no meeting", returning({true, std::nullopt, std::nullopt}), Json{{"session", nullptr}}},
      {"failed", returning({false, std::string("Failed to finish recording: disk full"), std::nullopt}),
       core::fail("Failed to finish recording: disk full")},
      {"failed without a text", returning({false, std::nullopt, std::nullopt}), core::fail("finish failed")},
      {"threw", []() -> core::Task<OwnedFinishOutcome> {
         throw std::runtime_error("lost");
         // Never reached, but it makes the lambda a coroutine, so the throw is carried by the task
         // instead of leaving the call that creates it.
         co_return OwnedFinishOutcome{};
       },
       core::fail("finish failed")},
  };
  for (const auto& c : cases) {
    const auto answer = run(finish_owned_session(c.finish));
    // Stops the test on a mismatch, since both branches below read the same side of c.answer as of
    // answer.
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.name;
    if (answer) {
      EXPECT_EQ(*answer, *c.answer) << c.name;
    } else {
      EXPECT_EQ(answer.error().message, c.answer.error().message) << c.name;
    }
  }
  // Without a meeting record the description has no recording start.
  EXPECT_FALSE(session_to_json(finished).contains("recordingStartedAt"));
}

class OwnedSessionTest : public MeetingStoreTest {
 protected:
  // Built over the same root the fixture's helpers write to, so the manager and the direct file
  // writes below meet in one store.
  SessionManager manager{root()};
};

TEST_F(OwnedSessionTest, TheOwnedMeetingIsKeptOnlyWhileItRecords) {
  OwnedSession owned{"other", "req-1"};
  ASSERT_TRUE(run(refresh_owned_session(owned, manager)));
  EXPECT_FALSE(owned.session_id || owned.request_id);  // no active meeting

  auto created = run(manager.create_session_record(std::string("Live")));
  ASSERT_TRUE(created);
  ASSERT_TRUE(run(manager.change_run_state(RunStateChange::Resume)));
  ASSERT_TRUE(update_session_state(root(), created->id, storage::SessionState::Recording));
  owned = {created->id, "req-1"};
  ASSERT_TRUE(run(refresh_owned_session(owned, manager)));
  EXPECT_EQ(owned.session_id, created->id);

  // The active meeting still records, but its id is not the owned one, so ownership is dropped.
  owned = {"another", "req-2"};
  ASSERT_TRUE(run(refresh_owned_session(owned, manager)));
  EXPECT_FALSE(owned.session_id);

  // Unreadable record: its text, and the owned meeting kept.
  owned = {created->id, "req-1"};
  write(folder(created->id) / "session.json", "{");
  auto refreshed = run(refresh_owned_session(owned, manager));
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().message.starts_with("Storage error: ")) << refreshed.error().message;
  // A failed read says nothing about whether the meeting still records, so ownership must survive
  // it.
  EXPECT_EQ(owned.session_id, created->id);

  // Ready after a finish: cleared.
  make_meeting(created->id, storage::SessionState::Ready);
  ASSERT_TRUE(run(refresh_owned_session(owned, manager)));
  EXPECT_FALSE(owned.session_id);
}

// A clock a test moves: waiting for a time it has reached ends at once, else never (until
// cancelled).
struct ManualClock {
  std::chrono::steady_clock::time_point at{};
  std::optional<std::chrono::steady_clock::time_point> asked;
  DigestClock clock() {
    return DigestClock{[this] { return at; },
                       [this](std::chrono::steady_clock::time_point deadline) -> core::Task<void> {
                         // Noted before the comparison, so a test can read the deadline even when
                         // the wait ends at once.
                         asked = deadline;
                         if (at >= deadline) co_return;
                         // A day is far beyond any test run, so in practice only cancellation ends
                         // this wait.
                         boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 24h);
                         co_await timer.async_wait(boost::asio::use_awaitable);
                       }};
  }
};

core::Task<core::Result<std::string>> digest_after(std::chrono::steady_clock::duration wait) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return std::string("digest");
}

TEST(DigestTimeoutTest, TheDigestIsLimitedFromItsCreation) {
  ManualClock manual;
  auto limited = with_digest_timeout(digest_after(0s), manual.clock());
  auto done = run(std::move(limited));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "digest");
  EXPECT_EQ(manual.asked, std::chrono::steady_clock::time_point{} + 180s);

  ManualClock late;
  auto slow = with_digest_timeout(digest_after(24h), late.clock());
  // The order matters: the limit was fixed at 0 s + 180 s when the task was created, so moving to
  // 180 s reaches it. A limit counted from the first await would be 360 s, and this wait would not
  // end.
  late.at += 180s;  // the limit passed before the work was awaited
  auto answer = run(std::move(slow));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "digest timed out after 180 seconds");
}

}  // namespace
}  // namespace quorvil::sessions
