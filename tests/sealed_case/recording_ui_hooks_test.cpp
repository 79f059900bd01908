// The recording UI case's hooks in the screen context and its capture: the context's start,
// each decision, each sample, the capture gate and the automatic source, for the case's meeting and for others.
#include <gtest/gtest.h>

#include <functional>

#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/capture_samples.h"
#include "sealed_case/context_decisions.h"
#include "sealed_case/recording_ui_capture.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::sealed_case {
namespace recording_ui_hooks_test {

// The number put in the UI check record's `which`. The hooks need that record as well as the
// recording UI state: two tests clear it midway and expect the hooks to stop acting although the
// state is still installed.
constexpr int kRecordingUiCase = 5;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";
// Has the same shape as kMeeting and differs only in its last part, so a hook that ignores it does
// so because it is another meeting, not because the name is malformed.
constexpr const char* kOther = "2026-01-02_030405_Other";
constexpr std::uint32_t kFixtureWindow = 0x2a00007;

const core::CaptureMonitor kMonitor{.id = "screen-0", .label = "Screen 0", .width = 1280, .height = 720};

using Change = std::function<void(sealed_case::RecordingUiCaseState&)>;

class RecordingUiHooksTest : public ::testing::Test {
 protected:
  // EXPECT is used because ASSERT macros return from the function, which a constructor does not
  // allow.
  RecordingUiHooksTest() {
    sealed_case::UiCheckCase record;
    record.which = kRecordingUiCase;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
  }
  ~RecordingUiHooksTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_recording_ui_state();
  }

  // A first run's record, armed and leased, bound to the case's meeting on its monitor, then
  // `change`d.
  static void reset(const Change& change = [](sealed_case::RecordingUiCaseState&) {}) {
    // Both the clear and the new record matter to the loops below, which call reset once per row:
    // counters, samples and a failure left by one row must not reach the next.
    sealed_case::clear_recording_ui_state();
    auto state = sealed_case::initial_recording_ui_case("/root", 41, false, false);
    state.armed = true;
    state.lease = true;
    state.session_id = kMeeting;
    // Only these four fields are set, as in kMonitor itself, so the positions keep their defaults
    // on both sides and the two compare as the same monitor until a test alters its copy.
    state.monitor = {.id = kMonitor.id, .label = kMonitor.label, .width = kMonitor.width, .height = kMonitor.height};
    state.fixture_window = kFixtureWindow;
    // Runs after all the defaults, so a row can undo any one of them, such as the lease or the
    // window number, and leave the others as an accepted case has them.
    change(state);
    ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(state)));
  }
  // Needs an installed record, since the result is dereferenced unchecked. It returns a copy, so a
  // test must call it again after each hook to see the effect.
  static sealed_case::RecordingUiCaseState state() { return *sealed_case::recording_ui_state(); }
};

TEST_F(RecordingUiHooksTest, TheContextsStartTellsWhetherTheZavModelDecidesByDefault) {
  reset();
  note_recording_ui_context_start(kOther, true);
  EXPECT_FALSE(state().report.default_zav);
  note_recording_ui_context_start(kMeeting, true);
  EXPECT_TRUE(state().report.default_zav);
  // The flag follows the latest start of the case's meeting: true and then false leaves false, so
  // it is assigned and not latched.
  note_recording_ui_context_start(kMeeting, false);
  EXPECT_FALSE(state().report.default_zav);

  // The flag is false at this point, so a start with true would show if the hook still wrote
  // without a UI check record.
  sealed_case::clear_ui_check_case();
  note_recording_ui_context_start(kMeeting, true);
  EXPECT_FALSE(state().report.default_zav);
}

TEST_F(RecordingUiHooksTest, AZavDecisionOfTheFirstRunCountsAndAnyOtherFailsTheCase) {
  // Sets the flag straight in the record, so these rows do not depend on the context start hook.
  const auto zav_default = [](sealed_case::RecordingUiCaseState& s) { s.report.default_zav = true; };
  const struct {
    const char* why;
    Change change;
    const char* meeting;
    bool zav;
    // The ids drive the counts. Two ids give one decision and two references; an empty list still
    // gives one decision, but no reference, and nothing counts as saved.
    std::vector<std::string> ids;
    std::uint64_t decisions, references;
    bool saved;
    std::optional<std::string> failure;
  } rows[] = {
      {"two references", zav_default, kMeeting, true, {"m:3", "m:4"}, 1, 2, true, std::nullopt},
      {"no reference", zav_default, kMeeting, true, {}, 1, 0, false, std::nullopt},
      {"another meeting's", zav_default, kOther, true, {"m:3"}, 0, 0, false, std::nullopt},
      {"another model's", zav_default, kMeeting, false, {"m:3"}, 0, 0, false, "recording_ui_decision_rejected"},
      {"without defaultZav", [](sealed_case::RecordingUiCaseState&) {}, kMeeting, true, {"m:3"}, 0, 0, false,
       "recording_ui_decision_rejected"},
      {"in a readback",
       [&](sealed_case::RecordingUiCaseState& s) {
         // The default is switched on here too, so the readback alone is the reason for the
         // refusal.
         zav_default(s);
         s.readback = true;
       },
       kMeeting, true, {"m:3"}, 0, 0, false, "recording_ui_decision_rejected"},
      {"after another failure",
       [&](sealed_case::RecordingUiCaseState& s) { s.failure = "recording_ui_checkpoint_order"; }, kMeeting, false, {"m:3"},
       0, 0, false, "recording_ui_checkpoint_order"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    reset(row.change);
    note_recording_ui_decision(row.meeting, row.zav, row.ids);
    const auto after = state();
    EXPECT_EQ(after.report.zav_text_decisions, row.decisions);
    EXPECT_EQ(after.report.ai_references, row.references);
    EXPECT_EQ(after.report.zav_decision_saved, row.saved);
    EXPECT_EQ(after.decided_references.size(), row.references);
    // Another meeting's decision is ignored without a failure, while a wrong one for the case's
    // own meeting fails the case. The last row would be rejected as well, yet its earlier failure
    // code stays.
    EXPECT_EQ(after.failure, row.failure);
  }
  // A second decision adds to the first; a saved reference stays decided.
  reset(zav_default);
  note_recording_ui_decision(kMeeting, true, {"m:3"});
  // An accepted decision without ids: decisions go from 1 to 2, references stay at 1, and the
  // saved flag is not taken back.
  note_recording_ui_decision(kMeeting, true, {});
  EXPECT_EQ(state().report.zav_text_decisions, 2u);
  EXPECT_EQ(state().report.ai_references, 1u);
  EXPECT_TRUE(state().report.zav_decision_saved);
  EXPECT_EQ(state().decided_references, (std::set<std::string>{"m:3"}));
}

TEST_F(RecordingUiHooksTest, EachLaterSampleOfTheLeasedCaseCountsAndAnEarlierOneFailsIt) {
  reset();
  note_recording_ui_sample(kMeeting, 1'000);
  note_recording_ui_sample(kMeeting, 3'000);
  // Ignored although it is later than the others: the count stays at 2 and the last time at 3000.
  note_recording_ui_sample(kOther, 4'000);
  EXPECT_EQ(state().report.samples, 2u);
  EXPECT_TRUE(state().last_sample_present);
  EXPECT_EQ(state().last_sample_ms, 3'000);
  // Equal to the last sample's time, so it is not later: times must strictly increase. The
  // rejected sample is not counted.
  note_recording_ui_sample(kMeeting, 3'000);
  EXPECT_EQ(state().failure, "recording_ui_sample_rejected");
  EXPECT_EQ(state().report.samples, 2u);

  // In these states a sample is dropped quietly: no count, no last time and, unlike a sample out
  // of order, no failure.
  const Change not_counted[] = {
      [](sealed_case::RecordingUiCaseState& s) { s.lease = false; },
      [](sealed_case::RecordingUiCaseState& s) { s.armed = false; },
      [](sealed_case::RecordingUiCaseState& s) { s.readback = true; },
  };
  for (const auto& change : not_counted) {
    reset(change);
    note_recording_ui_sample(kMeeting, 1'000);
    EXPECT_EQ(state().report.samples, 0u);
    EXPECT_FALSE(state().last_sample_present);
    EXPECT_FALSE(state().failure);
  }
}

TEST_F(RecordingUiHooksTest, TheCaptureIsConfinedToTheFixtureWindowOnlyOnTheCasesMonitorWhileLeased) {
  reset();
  EXPECT_EQ(recording_ui_capture_window(kMeeting, kMonitor), kFixtureWindow);
  // Each altered copy keeps the id and size and changes one other field, which shows that matching
  // the id is not enough to confine the capture.
  auto moved = kMonitor;
  moved.x = 1;
  auto renamed = kMonitor;
  renamed.label = "Screen 1";
  const struct {
    const char* why;
    Change change;
    const char* meeting;
    core::CaptureMonitor monitor;
  } refused[] = {
      {"another meeting", [](sealed_case::RecordingUiCaseState&) {}, kOther, kMonitor},
      {"a moved monitor", [](sealed_case::RecordingUiCaseState&) {}, kMeeting, moved},
      {"another label", [](sealed_case::RecordingUiCaseState&) {}, kMeeting, renamed},
      {"no lease", [](sealed_case::RecordingUiCaseState& s) { s.lease = false; }, kMeeting, kMonitor},
      {"not armed", [](sealed_case::RecordingUiCaseState& s) { s.armed = false; }, kMeeting, kMonitor},
      {"a readback", [](sealed_case::RecordingUiCaseState& s) { s.readback = true; }, kMeeting, kMonitor},
      {"no window number", [](sealed_case::RecordingUiCaseState& s) { s.fixture_window.reset(); }, kMeeting, kMonitor},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.why);
    reset(row.change);
    EXPECT_FALSE(recording_ui_capture_window(row.meeting, row.monitor));
    // The automatic source stands for the case's monitor exactly where its capture is confined.
    if (row.monitor == kMonitor) {
      // The automatic source takes no monitor argument. With an altered monitor the record itself
      // is still valid and would yield a source, so those rows are left out of this check.
      EXPECT_FALSE(recording_ui_automatic_source(row.meeting));
    }
  }
  reset();
  EXPECT_EQ(recording_ui_automatic_source(kMeeting), kMonitor);
  note_recording_ui_owned_frame(kOther);
  EXPECT_FALSE(state().report.owned_frames_only);
  note_recording_ui_owned_frame(kMeeting);
  EXPECT_TRUE(state().report.owned_frames_only);
  // The recording UI state is still armed, leased and bound here; losing the UI check record is
  // enough to make both functions return nothing.
  sealed_case::clear_ui_check_case();
  EXPECT_FALSE(recording_ui_capture_window(kMeeting, kMonitor));
  EXPECT_FALSE(recording_ui_automatic_source(kMeeting));
}

}  // namespace recording_ui_hooks_test
}  // namespace quorvil::sealed_case
