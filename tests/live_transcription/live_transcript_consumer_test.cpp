/*
 * Calls a LiveTranscriptConsumer directly with partial and final updates and checks what comes out
 * on each side. Lines for the pages arrive as shell events, finished lines land in the shared line
 * store, and speech parts go to a fake screen session. The fixture wires these together with one
 * capture context, which is also registered as the current capture. Later tests install
 * process-wide case state and compare what the consumer reports into it. The checks follow the
 * calls without any waiting.
 */
#include "live_transcription/live_transcript_consumer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sealed_case/live_line_observer.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "live_transcription/speech_segments.h"
#include "sealed_case/live_line_observer.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/whole_monitor_case.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "support/case_records.h"
#include "support/timed_words.h"

namespace quorvil::live_transcription {
namespace {

using testing::w;

// Records what the consumer hands to the screen side. The sessions hold no data of their own but
// write into this object, so a test can read the results while the consumer owns the session.
class FakeScreen : public ScreenSpeechContext {
 public:
  struct Session : ScreenSpeechSession {
    explicit Session(FakeScreen& s) : screen(s) {}
    // Keeps the name but drops the details, so `events` can grow without `details`, and an index
    // into one need not match the same index in the other.
    void record_gated(std::string_view event, const core::Json&) override { screen.events.emplace_back(event); }
    void append_event(std::string_view event, const core::Json& details) override {
      screen.events.emplace_back(event);
      screen.details.push_back(details);
    }
    void push_speech(const SpeechSegment& chunk) override { screen.pushed.push_back(chunk.id); }
    void dispatch_speech() override { ++screen.dispatched; }
    // A plain reference: the fixture's shared screen has to outlive every session, which holds
    // because consumers are locals of the test bodies.
    FakeScreen& screen;
  };
  std::unique_ptr<ScreenSpeechSession> open_for(std::string_view id) override {
    // Only the fixture's meeting has a session; another id gets null.
    if (id != "m1") return nullptr;
    return std::make_unique<Session>(*this);
  }
  std::vector<std::string> events;
  std::vector<core::Json> details;
  std::vector<std::string> pushed;
  int dispatched = 0;
};

// One meeting, "m1" of account 1, seen the same way by the scope, the context, the registry and
// the guard. A test that wants a mismatch changes just one of them.
class ConsumerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(1);
    shell.set_event_observer([this](const shell::EmittedEvent& e) {
      if (e.event == kTranscriptLineEvent) events.push_back(e.payload);
    });
    context.identity = {1, "m1", 1, "m1:run"};
    // The capture clock gives a line its start: a partial without words is stamped 5000, and its
    // final keeps that although its first word starts at 6000.
    context.capture_clock_ms->store(5000);
    registry->replace_current_capture(context);
    arm_transcript_guard(*guard, "m1");
  }
  // The scope is set outside the fixture object, so it is cleared here to keep it from reaching
  // the next test.
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }

  // Each call gives a fresh consumer over the same line store, so stored lines add up within a
  // test. Without a context the meeting id is still passed, and the callback's 777 becomes the
  // lines' timestamp.
  LiveTranscriptConsumer make(bool with_context = true) {
    ConsumerServices services{host::AppHandle{&shell, nullptr}, guard, registry, screen, [] { return 777u; }};
    return LiveTranscriptConsumer(services, lines, with_context ? std::optional(context) : std::nullopt, "m1");
  }

  testing::EmptyCaseRecords records;
  shell::HeadlessShell shell;
  std::vector<core::Json> events;
  CaptureRunContext context;
  std::shared_ptr<CaptureTranscriptRegistry> registry = std::make_shared<CaptureTranscriptRegistry>();
  std::shared_ptr<TranscriptGuardState> guard = std::make_shared<TranscriptGuardState>();
  std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
  std::shared_ptr<LiveTranscriptLines> lines = std::make_shared<LiveTranscriptLines>();
};

// Four updates give two events: the one-letter partial and the repeated "hello" are dropped. Both
// events carry seq 1, and only the final moves the consumer on to seq 2.
TEST_F(ConsumerTest, PartialsThenFinalShareASeqAndTheFinalIsStored) {
  auto consumer = make();
  consumer.handle({"h", {}, false});
  consumer.handle({"hello", {}, false});
  consumer.handle({"hello", {}, false});
  consumer.handle({"hello world", {w("hello", 6000, 6400, {{10, 20}}), w(" world", 6400, 6900, {{20, 30}})}, true});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["seq"], 1);
  EXPECT_EQ(events[0]["ts"], 5000);
  EXPECT_EQ(events[0]["isFinal"], false);
  EXPECT_EQ(events[1]["seq"], 1);
  EXPECT_EQ(events[1]["isFinal"], true);
  EXPECT_EQ(events[1]["speechWords"].size(), 2u);
  EXPECT_EQ(events[1]["sourceAudioFrames"]["first"], 10);
  // Insertion order is checked here: an object with sorted keys would begin with "isFinal".
  EXPECT_EQ(events[1].begin().key(), "sourceCaptureRunId");
  auto stored = lines->snapshot();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, "m1:1");
  EXPECT_EQ(stored[0].timestamp, 5000u);
  // The end comes from the last word, 6900, not from the capture clock.
  EXPECT_EQ(stored[0].end_timestamp, 6900u);
  EXPECT_EQ(consumer.seq(), 2u);
  EXPECT_EQ(screen->pushed.size(), 1u);
  EXPECT_EQ(screen->dispatched, 1);
}

// The first final takes seq 1. The partial repeating it is already answered with an empty final of
// seq 2, which clears that line on the pages, and the repeated final sends the same again. The seq
// then moves to 3, though nothing more is stored.
TEST_F(ConsumerTest, RepeatedFinalIsWithdrawnWithAnEmptyFinalOfItsSeq) {
  auto consumer = make();
  const std::string sentence = "We should ship the release on Friday.";
  consumer.handle({sentence, {}, true});
  consumer.handle({sentence, {}, false});
  consumer.handle({sentence, {}, true});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["seq"], 2);
  EXPECT_EQ(events[1]["text"], "");
  EXPECT_EQ(events[1]["isFinal"], true);
  EXPECT_EQ(events[2]["seq"], 2);
  EXPECT_EQ(events[2]["text"], "");
  EXPECT_EQ(consumer.seq(), 3u);
  EXPECT_EQ(lines->snapshot().size(), 1u);
}

TEST_F(ConsumerTest, PendingPartialIsRecoveredUnlessTheRunIsRetired) {
  {
    auto consumer = make();
    consumer.handle({"still talking", {}, false});
    consumer.finish();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["isFinal"], true);
    EXPECT_EQ(events[1]["text"], "still talking");
    EXPECT_EQ(lines->snapshot().size(), 1u);
  }
  events.clear();
  auto consumer = make();
  consumer.handle({"still talking", {}, false});
  // Retiring the run silences the consumer: neither the next partial nor finish() emits. The one
  // event left is the partial sent before this, and the one stored line is from the block above.
  registry->replace_current_capture(std::nullopt);
  consumer.handle({"more talking", {}, false});
  consumer.finish();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(lines->snapshot().size(), 1u);
}

// A single letter is enough for a final, unlike for a partial. With no word times there is no
// speech to place in the audio, and the gate record gives that as its reason.
TEST_F(ConsumerTest, FinalWithoutWordsGetsASpeechGateRecord) {
  auto consumer = make();
  consumer.handle({"x", {}, true});
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(screen->events.size(), 2u);
  EXPECT_EQ(screen->events[1], "speech_gate");
  EXPECT_EQ(screen->details[0]["reason"], "final_missing_audio_timestamps");
}

TEST_F(ConsumerTest, WithoutContextLinesGetUuidsAndTheSummaryIsPrinted) {
  auto consumer = make(false);
  consumer.handle({"a", {}, false});
  consumer.handle({"hello", {}, true});
  consumer.handle({"pending words", {}, false});
  ::testing::internal::CaptureStdout();
  consumer.finish();
  const auto out = ::testing::internal::GetCapturedStdout();
  // "a" is the skipped one; the final and the pending partial are the two emitted. The line
  // recovered by finish() shows in its own flag and as the second stored line.
  EXPECT_NE(out.find("received=3, emitted=2, skipped=1, final_seq=2, recovered_partial=true"), std::string::npos);
  auto stored = lines->snapshot();
  ASSERT_EQ(stored.size(), 2u);
  // The textual form of a UUID has 36 characters; with a context the id would be built like
  // "m1:1".
  EXPECT_EQ(stored[0].id.size(), 36u);
  EXPECT_EQ(stored[0].timestamp, 777u);
}

// While a recording UI case watches another meeting, this meeting's final speech and its parts
// are the case's failures, and the line still reaches the front end and the capture check's
// line observer.
TEST_F(ConsumerTest, AFinalUpdateOfAnotherMeetingThanTheCasesIsAFailureOfTheCaseAndStillDelivered) {
  auto state = sealed_case::initial_recording_ui_case("/check", 1, false, false);
  state.armed = true;
  // The case watches "m2" while the consumer serves "m1"; the observer below follows "m1", so it
  // should still see the line.
  state.session_id = "m2";
  ASSERT_TRUE(sealed_case::install_recording_ui_state(state));
  auto observer = std::make_shared<sealed_case::LiveLineObserverSlot>();
  observer->observer.session = "m1";
  sealed_case::register_live_line_observer(observer);

  auto consumer = make();
  consumer.handle({"amber harbor", {w("amber", 6000, 6400, {{10, 20}}), w(" harbor", 6400, 6900, {{20, 30}})}, true});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["text"], "amber harbor");
  // Two failures: the speech of the wrong meeting, then its parts, whose code the record keeps.
  EXPECT_EQ(sealed_case::recording_ui_state()->report.unexpected_actions, 2u);
  EXPECT_EQ(sealed_case::recording_ui_state()->failure, "recording_ui_speech_lineage_rejected");
  EXPECT_EQ(sealed_case::recording_ui_state()->report.final_speech_events, 0u);
  const auto seen = observer->copy();
  EXPECT_EQ(seen.lines, 1u);
  EXPECT_TRUE(seen.cues[0] && seen.cues[7]);

  // The registration is not undone by the fixture, so the test removes its observer itself.
  sealed_case::register_live_line_observer(nullptr);
}

// While the whole-monitor case runs, each final update of its meeting with words is counted and
// its speech parts are kept under their ids with their ends and cue flags, as the screenshots'
// references name them; partial lines, final ones without words and other meetings' are not.
TEST_F(ConsumerTest, TheWholeMonitorCaseKeepsItsMeetingsSpeechParts) {
  sealed_case::UiCheckCase record;
  record.which = 6;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  auto initial = sealed_case::new_whole_monitor_case("/check", 1, false, false);
  initial.session_id = "m1";
  ASSERT_TRUE(sealed_case::install_whole_monitor_case(std::move(initial)));
  auto consumer = make();
  const LiveTranscriptUpdate spoken{
      "A Crimson VALLEY", {w("A", 6000, 6100), w(" Crimson", 6100, 6400), w(" VALLEY", 6400, 6900)}, true};
  consumer.handle(spoken);
  consumer.handle({"cobalt", {}, false});
  consumer.handle({"cobalt meadow", {}, true});
  // Moves the case to another meeting, so that the next final of "m1", although it has words, must
  // leave the count at one.
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) { state.session_id = "m2"; });
  consumer.handle({"later words", {w("later", 8000, 8300)}, true});
  sealed_case::WholeMonitorCaseState seen;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) { seen = state; });
  EXPECT_EQ(seen.report.final_speech_events, 1u);
  std::map<std::string, sealed_case::CaseLiveLine> expected;
  // The expected ids come from the same builder the parts are made with, using seq 1 because this
  // is the first final of a fresh consumer.
  for (const auto& segment : build_speech_segments(context.identity, 1, spoken)) {
    expected[segment.id] = {segment.end_ms, sealed_case::holds_incognito_cues(segment.text)};
  }
  // Without this, two empty maps would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(seen.live_lines, expected);
  EXPECT_TRUE(expected.begin()->second.cues);
  EXPECT_FALSE(seen.failure_code);
}

}  // namespace
}  // namespace quorvil::live_transcription
