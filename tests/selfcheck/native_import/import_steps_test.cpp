// The native import case's observation steps: each moves the case one step on only when it is
// the awaited one and the page agrees with what the native side recorded.
#include "selfcheck/native_import/import_steps.h"

#include <gtest/gtest.h>

#include "core/json_read.h"

namespace quorvil::selfcheck::native_import {
namespace {

using Step = NativeImportStep;

// Builds a state without installing it, since `accept_observation` works on the state it is
// handed. The phase is set to match the step, as the two move together.
sealed_case::UiCheckState at_step(std::uint64_t step) {
  sealed_case::UiCheckState state;
  state.native_import = sealed_case::NativeImportRecord{};
  state.native_import->step = step;
  state.report.phase = std::string(native_phase_name(step));
  return state;
}

// The page before the request is sent: `count` matching cards in the composer and no error.
NativeImportSnapshot cards(std::uint64_t count) { return {.pending_matches = true, .pending_count = count}; }

// The page after the request: the pending count is back to 0, five attachments are in the sent
// message, the assistant has acknowledged and the composer is free.
NativeImportSnapshot sent_page() {
  return {.pending_matches = true, .sent_matches = true, .sent_count = 5, .assistant_ack = true, .composer_ready = true};
}

// Proofs that hold for all steps; the refusal cases copy them and turn one off. No recorded
// process id is given, so these proofs alone never make a readback fresh.
constexpr ObservationProofs kProven{.chat_turn_ok = true, .chat_history_ok = true, .inputs_unchanged = true,
                                    .process_id = 20};

TEST(NativeImportStepsTest, AFirstProcessWalksFromThePickerToTheFinish) {
  sealed_case::UiCheckState state = at_step(1);
  sealed_case::NativeImportRecord& record = *state.native_import;
  // All native records are set up front, so this walk tests the order of the steps and the card
  // counts. The agreement with each record is tested in the refusal cases.
  record.picker_selected = record.picker_cancelled = record.native_chat_drop = record.native_widget_drop =
      record.picker_multiselect = true;
  // The card counts run 1, 1, 4, 5, 5: the cancel adds none, the chat drop three and the widget
  // drop one. The multiple selection picks files already attached, so the count stays at five,
  // which is what `duplicates_ignored` stands on.
  const std::vector<std::tuple<Step, NativeImportSnapshot, std::string_view>> walk = {
      {Step::Picker, cards(1), "waiting_for_picker_cancel"},
      {Step::Cancelled, cards(1), "waiting_for_native_chat_drop"},
      {Step::ChatDrop, cards(4), "waiting_for_native_widget_drop"},
      {Step::WidgetDrop, cards(5), "waiting_for_picker_multiselect"},
      {Step::Multiselect, cards(5), "native_ready_to_send"},
      {Step::Sent, sent_page(), "native_waiting_for_reload"},
      {Step::Reloaded, sent_page(), "native_ready_to_finish"},
  };
  state.report.reload_command = true;
  state.meeting_loads = 1;
  for (const auto& [step, observed, phase] : walk) {
    // The meeting's load after the request is what the reload shows.
    if (step == Step::Reloaded) state.report.reload_command = true;
    // Comparing with `true` looks at the answer inside the result. A bare truth test would pass
    // for an answered `false` as well, as it asks just whether there was an error. The assertion
    // stops the walk because later steps need this one accepted.
    ASSERT_EQ(accept_observation(state, step, observed, kProven), true) << phase;
    EXPECT_EQ(state.report.phase, phase);
    // The same step again is no longer awaited.
    EXPECT_EQ(accept_observation(state, step, observed, kProven), false) << phase;
  }
  // Seven accepted steps from step 1 end at 8; had a repeated call counted, the number would be
  // higher.
  EXPECT_EQ(record.step, 8u);
  EXPECT_TRUE(record.duplicates_ignored && record.pending_cards_match && record.history_matches &&
              record.reload_matches && record.originals_intact);
  EXPECT_FALSE(record.fresh_process_readback);
}

// Each case spoils one condition of an otherwise acceptable observation, so a refusal points at
// that condition.
TEST(NativeImportStepsTest, AStepIsAcceptedOnlyWhenThePageAndTheRecordAgree) {
  const auto with = [](std::uint64_t step, auto change) {
    sealed_case::UiCheckState state = at_step(step);
    change(state);
    return state;
  };
  const auto nothing = [](sealed_case::UiCheckState&) {};
  const auto selected = [](sealed_case::UiCheckState& s) { s.native_import->picker_selected = true; };
  const auto reloaded = [](sealed_case::UiCheckState& s) {
    s.report.reload_command = true;
    s.meeting_loads = 1;
  };
  // Three copies of the good proofs, each with a single flag turned off, keep the causes apart.
  ObservationProofs no_turn = kProven;
  no_turn.chat_turn_ok = false;
  ObservationProofs no_chat = kProven;
  no_chat.chat_history_ok = false;
  ObservationProofs changed = kProven;
  changed.inputs_unchanged = false;
  NativeImportSnapshot busy = sent_page();
  busy.composer_ready = false;
  NativeImportSnapshot unmatched = cards(1);
  unmatched.pending_matches = false;

  struct Case {
    const char* what;
    sealed_case::UiCheckState state;
    Step step;
    NativeImportSnapshot observed;
    ObservationProofs proofs;
  };
  // The number given to `with` is the step the case stands at. In the first case the selection is
  // recorded and the single card matches, but the case stands at 2 while the picker belongs to 1.
  // In the others the step is the awaited one and a record, the page or a proof disagrees.
  const std::vector<Case> cases = {
      {"the picker while the case waits for the cancel", with(2, selected), Step::Picker, cards(1), kProven},
      {"the picker without the chooser's selection", with(1, nothing), Step::Picker, cards(1), kProven},
      {"the picker with two cards", with(1, selected), Step::Picker, cards(2), kProven},
      {"the picker with other cards", with(1, selected), Step::Picker, unmatched, kProven},
      {"five cards without the multiple selection", with(5, nothing), Step::Multiselect, cards(5), kProven},
      {"the chat drop before the drop was seen", with(3, nothing), Step::ChatDrop, cards(4), kProven},
      {"the request while a tool was used", with(6, [](auto& s) { s.native_import->tool_calls = 1; }), Step::Sent,
       sent_page(), kProven},
      {"the request without the turn's record", with(6, nothing), Step::Sent, sent_page(), no_turn},
      {"the request missing from the stored chat", with(6, nothing), Step::Sent, sent_page(), no_chat},
      {"the request while the composer is busy", with(6, nothing), Step::Sent, busy, kProven},
      {"the reload without a load of the meeting", with(7, nothing), Step::Reloaded, sent_page(), kProven},
      {"the reload with a changed input", with(7, reloaded), Step::Reloaded, sent_page(), changed},
  };
  // Taken by value because `accept_observation` changes the state it is given and the table is
  // const.
  for (auto c : cases) {
    const sealed_case::UiCheckState before = c.state;
    EXPECT_EQ(accept_observation(c.state, c.step, c.observed, c.proofs), false) << c.what;
    // A refusal must leave the whole state untouched, so the page can simply observe again later.
    EXPECT_EQ(c.state, before) << c.what;
  }
}

TEST(NativeImportStepsTest, AnErrorShownOrAnUnexpectedEventFailsEveryObservationStep) {
  NativeImportSnapshot error = cards(1);
  error.error_visible = true;
  for (std::uint64_t n = 1; n <= 7; ++n) {
    sealed_case::UiCheckState state = at_step(n);
    // The cast relies on the numeric values of `NativeImportStep`, so reordering that enum changes
    // which steps this loop covers.
    const auto shown = accept_observation(state, static_cast<Step>(n), error, kProven);
    // Here the truth test is the right one: it demands an error, not an answered `false`.
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "native_import_observation_failed");
    // `cards(1)` shows no error, so the recorded event has to be enough to fail the call.
    state.native_import->unexpected_events = 1;
    EXPECT_FALSE(accept_observation(state, static_cast<Step>(n), cards(1), kProven));
  }
}

TEST(NativeImportStepsTest, AReadbackIsFreshOnlyInAnotherProcess) {
  // The proofs carry process id 20. A recorded 10 is another process and so fresh, 20 is the same
  // process, and no recorded id proves nothing. The step is accepted in all three; just the
  // freshness flag differs.
  for (const auto& [recorded, fresh] : std::vector<std::pair<std::optional<std::uint32_t>, bool>>{
           {10, true}, {20, false}, {std::nullopt, false}}) {
    sealed_case::UiCheckState state = at_step(7);
    state.fresh_readback = true;
    state.report.reload_command = true;
    state.meeting_loads = 1;
    ObservationProofs proofs = kProven;
    proofs.recorded_process_id = recorded;
    ASSERT_EQ(accept_observation(state, Step::Reloaded, sent_page(), proofs), true);
    EXPECT_EQ(state.native_import->fresh_process_readback, fresh);
  }
}

TEST(NativeImportStepsTest, TheStepNamesAndTheObservationAreReadStrictly) {
  EXPECT_EQ(native_phase_name(0), "native_preparing");
  // A number beyond the last step still gives the final phase name instead of failing.
  EXPECT_EQ(native_phase_name(12), "native_ready_to_finish");
  EXPECT_EQ(*core::read_json<Step>(core::Json("widget_drop")), Step::WidgetDrop);
  EXPECT_FALSE(core::read_json<Step>(core::Json("dropped")));
  const core::Json observed = {{"pendingMatches", true}, {"pendingCount", 1}, {"sentMatches", false},
                               {"sentCount", 0},         {"assistantAck", false}, {"composerReady", true},
                               {"errorVisible", false}};
  const auto read = core::read_json<NativeImportSnapshot>(observed);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (NativeImportSnapshot{.pending_matches = true, .pending_count = 1, .composer_ready = true}));
  core::Json missing = observed;
  // An absent key is refused, not read as false; otherwise a page that left out `errorVisible`
  // would count as showing no error.
  missing.erase("errorVisible");
  EXPECT_FALSE(core::read_json<NativeImportSnapshot>(missing));
}

}  // namespace
}  // namespace quorvil::selfcheck::native_import
