/*
 * Checks the channel that carries backend events to the front end, and the mapping from an event
 * variant to its front-end name and JSON payload. A delivery test subscribes, emits on the bridge
 * and then runs the forwarding task to its end, and an observer on the headless shell collects
 * what the task emitted. All events are held in the channel before the task starts, so the results
 * do not depend on timing. The payload test calls the mapping directly.
 */
#include "app/event_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/headless/headless_shell.h"

namespace quorvil::app {
namespace {

// The observer may run on the forwarding task's thread, so it appends under the mutex. The tests
// read the list without it, once the task has ended.
struct Forwarded {
  std::mutex mutex;
  std::vector<shell::EmittedEvent> events;
};

class EventBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(forwarded.mutex);
      forwarded.events.push_back(event);
    });
  }

  // Runs the forwarding task until the channel closes (the bridge is closed first, so the
  // task drains what is held and ends).
  void forward_all(core::BroadcastReceiver<BridgeEvent> receiver) {
    bridge.close();
    // The limit turns a task that never ends into a failed test instead of a hang.
    auto done = core::Runtime::global().block_on(run_event_bridge(host::AppHandle{&shell, &states}, std::move(receiver)),
                                                  std::chrono::seconds(10));
    ASSERT_TRUE(done) << done.error().message;
  }

  shell::HeadlessShell shell;
  host::StateRegistry states;
  EventBridge bridge;
  Forwarded forwarded;
};

TEST_F(EventBridgeTest, AStalledConsumerKeepsTheNewestEventsInOrder) {
  auto receiver = bridge.subscribe();
  // The channel holds 128 events, so 200 emitted without a reader push out the oldest 200 - 128 =
  // 72. Messages 72 to 199 remain, which is why entry i carries 72 + i.
  for (int i = 0; i < 200; ++i) bridge.emit(bridge::BackendError{"code", std::to_string(i)});
  ::testing::internal::CaptureStderr();
  // The loss is reported when the receiver is read, not when the events are emitted, so the
  // capture of stderr surrounds this call.
  forward_all(std::move(receiver));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Event bridge lagged, missed 72 events"), std::string::npos) << err;
  ASSERT_EQ(forwarded.events.size(), 128u);
  for (std::size_t i = 0; i < forwarded.events.size(); ++i) {
    EXPECT_EQ(forwarded.events[i].event, "error");
    EXPECT_EQ(forwarded.events[i].payload["message"], std::to_string(72 + i));
  }
}

TEST_F(EventBridgeTest, EventsBeforeTheSubscriptionNeverArrive) {
  bridge.emit(bridge::SessionStateChanged{storage::SessionState::Recording});
  auto receiver = bridge.subscribe();
  bridge.emit(bridge::SessionStateChanged{storage::SessionState::Paused});
  forward_all(std::move(receiver));
  ASSERT_EQ(forwarded.events.size(), 1u);
  EXPECT_EQ(forwarded.events[0].payload["state"], "paused");
}

TEST(EventBridgePayloads, EachVariantBecomesItsFrontEndEvent) {
  storage::TranscriptLine line;
  line.id = "l1";
  // One timestamp comes out twice, as seq and as ts. The speaker does not appear in the payload.
  line.timestamp = 1234;
  line.text = "hello";
  line.speaker = "Ada";
  sessions::EditedFile file{"f1", "/tmp/a.docx", "a.docx", "docx", "/tmp/a.bak", std::nullopt, "t1", "2026-01-01"};
  struct Case {
    BridgeEvent event;
    const char* name;
    const char* payload;
  };
  const Case cases[] = {
      {bridge::SessionStateChanged{storage::SessionState::Processing}, "session:state_changed",
       R"({"sessionId":"","state":"processing"})"},
      {bridge::TodoStatus{"t1", todos::TodoStatus::Completed, std::nullopt}, "todo:status",
       R"({"todoId":"t1","status":"completed"})"},
      {bridge::TodoStatus{"t2", todos::TodoStatus::Failed, "boom"}, "todo:status",
       R"({"todoId":"t2","status":"failed","error":"boom"})"},
      {bridge::TodoStatus{"t3", todos::TodoStatus::Skipped, std::nullopt, "m1"}, "todo:status",
       R"({"todoId":"t3","status":"skipped","sessionId":"m1"})"},
      {bridge::TranscriptLineAdded{line, "s1"}, "transcript:line",
       R"({"sessionId":"s1","seq":1234,"text":"hello","isFinal":true,"ts":1234})"},
      {bridge::FileEdited{file}, "file:edited",
       R"({"id":"f1","path":"/tmp/a.docx","name":"a.docx","extension":"docx","backupPath":"/tmp/a.bak","todoId":"t1","editedAt":"2026-01-01"})"},
      {bridge::BackendError{"E1", "bad"}, "error", R"({"code":"E1","message":"bad"})"},
      {bridge::Progress{"upload", std::nullopt, std::numeric_limits<float>::quiet_NaN()}, "progress",
       R"({"message":null,"percent":null,"stage":"upload"})"},
      {bridge::Progress{"upload", "half", 0.5f}, "progress", R"({"message":"half","percent":0.5,"stage":"upload"})"},
      {bridge::AgentEvent{"s2", core::Json{{"type", "x"}}}, "opencode:event",
       R"({"event":{"type":"x"},"sessionId":"s2"})"},
  };
  for (const auto& c : cases) {
    auto [name, payload] = bridge_event_message(c.event);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(payload, core::Json::parse(c.payload)) << payload.dump();
  }
}

}  // namespace
}  // namespace quorvil::app
