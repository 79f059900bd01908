// The UI self-check's observations of chat messages: which messages become probe steps, the
// budget attachment, the native-import case and the count of other chat actions.
#include <gtest/gtest.h>

#include <fstream>

#include "host/native_import_selection.h"
#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_chat_turn.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace {

namespace fs = std::filesystem;

// The chat observer registry is one object for the whole process, so whatever a test leaves in it
// would reach the next one. The destructor empties it after each test, including one that an
// ASSERT ended early.
class ChatObservationsTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the registry is reset while the directory its check
  // points to still exists.
  ~ChatObservationsTest() override { registry().reset(); }
  static ChatObserverRegistry& registry() { return ChatObserverRegistry::process(); }

  // The chat probe under account 7, expecting one text a step.
  void probe(int phase) {
    // The reset has to come first: the table test calls probe() once per case, and a client id or
    // meeting kept from the previous case would change which messages are accepted.
    registry().reset();
    registry().activate(ChatObserverRegistry::Dispatch::AllObservers);
    ChatCheckState check;
    check.account = 7;
    check.check_root = m_dir.path();
    // The position in this list is the step number, and a message matches when it contains the
    // text: "please step zero" is taken as step 0.
    check.expected_messages = {"step zero", "step one", "step two", "step three", "step four"};
    check.probe_phase = phase;
    registry().set_check(check);
  }

  // Writes the whole check back with only the phase changed, so the observed meeting and message
  // count survive from one message of a case to the next. Calling probe() instead would clear
  // them.
  void set_phase(int phase) {
    auto check = registry().check();
    check.probe_phase = phase;
    registry().set_check(check);
  }

  // The tests that use this path never create the file, so the attachment is recognised by its
  // path and not by its content.
  std::string budget() const { return (m_dir.path() / "inputs" / std::string(kBudgetAttachmentName)).string(); }

  testing::TempDir m_dir;
};

TEST_F(ChatObservationsTest, ProbeStepsAreRecordedOnlyInTheirPhaseAndOnce) {
  // One message, the phase set just before it and the account it arrives under. The recorded step
  // is also the key under which the registry must then hold the observation.
  struct Message {
    int phase;
    host::ChatMessageSighting sighting;
    std::optional<std::int64_t> account;
    std::optional<int> recorded_step;  // none: nothing recorded
    bool budget = false;               // the budget flag afterwards
  };
  // The messages of a case run in order against the same registry, so an earlier one can set up
  // the refusal of a later one.
  struct Case {
    const char* name;
    std::vector<Message> messages;
  };
  // The phase is not the step number: steps 0 and 1 are taken in phases 0 and 1, but step 3 in
  // phase 5. In the repeated id case the second message has the right text, phase, meeting and
  // account, so only its client id c0 can be the reason it is refused. "BUDGET" stands for the
  // budget file's path, which the loop below puts in.
  const std::vector<Case> cases = {
      {"step 0 then step 1 in their phases",
       {{0, {"r0", "m1", "c0", "please step zero", {}}, 7, 0}, {1, {"r1", "m1", "c1", "step one now", {}}, 7, 1}}},
      {"a repeated client id is not recorded again, even for a later step",
       {{0, {"r0", "m1", "c0", "step zero", {}}, 7, 0}, {1, {"r1", "m1", "c0", "step one", {}}, 7, std::nullopt}}},
      {"step 2's text while the phase stands at step 1's",
       {{1, {"r2", "m1", "c2", "step two", {}}, 7, std::nullopt}}},
      {"another meeting than the one observed",
       {{0, {"r0", "m1", "c0", "step zero", {}}, 7, 0}, {1, {"r1", "m2", "c1", "step one", {}}, 7, std::nullopt}}},
      {"no client id", {{0, {"r0", "m1", "", "step zero", {}}, 7, std::nullopt}}},
      {"another account, or none", {{0, {"r0", "m1", "c0", "step zero", {}}, 8, std::nullopt},
                                    {0, {"r0", "m1", "c0", "step zero", {}}, std::nullopt, std::nullopt}}},
      {"step 3 with the budget file alone sets the flag", {{5, {"r3", "m1", "c3", "step three", {"BUDGET"}}, 7, 3, true}}},
      {"step 3 with the budget file twice", {{5, {"r3", "m1", "c3", "step three", {"BUDGET", "BUDGET"}}, 7, 3, false}}},
      {"step 3 with the budget file and another",
       {{5, {"r3", "m1", "c3", "step three", {"BUDGET", "/other.txt"}}, 7, 3, false}}},
      {"a text none of the steps expects", {{0, {"r0", "m1", "c0", "hello", {}}, 7, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe(0);
    // Taken by copy because the table is const and the placeholder paths are rewritten in place.
    for (auto message : c.messages) {
      set_phase(message.phase);
      for (auto& path : message.sighting.file_paths) {
        if (path == "BUDGET") path = budget();
      }
      // Read after the phase change and before the message, so the checks below measure this
      // message alone. In the first case the count goes from 0 to 1 and then from 1 to 2.
      auto before = registry().check().observed_messages;
      registry().observe_chat_message(message.sighting, message.account);
      if (message.recorded_step) {
        auto recorded = registry().get(*message.recorded_step);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->run_id, message.sighting.run_id);
        EXPECT_EQ(recorded->client_message_id, message.sighting.client_message_id);
        EXPECT_EQ(recorded->tokens, 0u);
        EXPECT_EQ(registry().check().observed_messages, before + 1);
        EXPECT_EQ(registry().check().observed_meeting, message.sighting.meeting_id);
        EXPECT_EQ(registry().check().budget_attachment, message.budget);
      } else {
        EXPECT_EQ(registry().check().observed_messages, before);
      }
    }
    // A message the probe refuses is dropped without being counted as an outside action. That
    // count is for the import case, tested further down.
    EXPECT_EQ(registry().check().outside_actions, 0u);
  }
}

TEST_F(ChatObservationsTest, ClientIdsAndTheBudgetTestOnTheirOwn) {
  probe(0);
  // An empty id is never new, which is how a message without a client id gets refused.
  EXPECT_FALSE(registry().is_new_client_message_id(""));
  EXPECT_TRUE(registry().is_new_client_message_id("any"));
  // Recording returns the observation it displaced. Step 2 held none, so the first call returns
  // nothing and the second returns the one of run "r".
  EXPECT_FALSE(registry().record_chat_probe_observation(2, ChatObserver{.run_id = "r", .client_message_id = "c2"}));
  auto replaced = registry().record_chat_probe_observation(2, ChatObserver{.run_id = "r2", .client_message_id = "c3"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->run_id, "r");
  EXPECT_TRUE(registry().has_chat_probe_observation(2));
  EXPECT_FALSE(registry().has_chat_probe_observation(1));
  EXPECT_FALSE(registry().is_new_client_message_id("c3"));
  // Ids are compared with the observations now held, not with all ids ever seen: once c3 has
  // displaced c2 at step 2, c2 counts as new again.
  EXPECT_TRUE(registry().is_new_client_message_id("c2"));
  EXPECT_FALSE(registry().is_single_budget_attachment({}));
  EXPECT_TRUE(registry().is_single_budget_attachment({budget()}));
}

TEST_F(ChatObservationsTest, OutsideTheProbeOnlyTheImportsOpeningMessageIsRecorded) {
  // Resolves links in the temp directory's path, so the check root, the inputs and the attachments
  // are all spelled the same way.
  const fs::path root = fs::canonical(m_dir.path());
  const auto inputs = host::native_input_paths(root);
  fs::create_directories(root / host::kNativeInputsFolder);
  // Each input holds its own file name, so no two of them have the same content.
  for (const auto& input : inputs) std::ofstream(input) << input.filename().string();
  // Same bytes as the second input under another path. It takes that input's place in the copied
  // list, which therefore still has five files with the right content.
  fs::copy_file(inputs[1], root / "copied.txt");
  std::vector<std::string> all, copied;
  for (const auto& input : inputs) all.push_back(input.string());
  copied = all;
  copied[1] = (root / "copied.txt").string();
  // Builds a fresh import case at the given stage. The stage is the only difference between the
  // two runs below, of which stage 6 alone accepts the opening message.
  auto start = [&](int stage) {
    registry().reset();
    registry().activate(ChatObserverRegistry::Dispatch::FirstEntryOnly);
    ChatCheckState check;
    check.account = 7;
    check.case_stage = stage;
    check.check_root = root;
    check.import_case =
        ChatCheckState::ImportCase{.opening_message = "Import these five files", .fixture_indices = {0, 1, 2, 3, 4}};
    registry().set_check(check);
  };
  const host::ChatMessageSighting opening{"r0", "m9", "c0", "Please: Import these five files", all};
  // A case state at another stage: every message is one more chat action.
  start(5);
  registry().observe_chat_message(opening, 7);
  registry().observe_chat_message({"r1", "m9", "c1", "hello", {}}, 7);
  EXPECT_EQ(registry().check().outside_actions, 2u);
  EXPECT_FALSE(registry().get(0));

  start(6);
  // The text and the number of files fit, but one path is the copy's, so the message counts as an
  // outside action.
  registry().observe_chat_message({"r1", "m9", "c1", "Import these five files", copied}, 7);
  EXPECT_EQ(registry().check().outside_actions, 1u);
  // The refusal before it did not use up the case: the right message is still accepted, and the
  // outside count stays at 1.
  registry().observe_chat_message(opening, 7);
  auto check = registry().check();
  EXPECT_EQ(check.outside_actions, 1u);
  EXPECT_EQ(check.observed_meeting, "m9");
  EXPECT_EQ(check.observed_messages, 1u);
  ASSERT_TRUE(check.import_case);
  EXPECT_TRUE(check.import_case->opened);
  EXPECT_TRUE(check.import_case->awaiting_acknowledgement);
  EXPECT_TRUE(check.import_case->started_at);
  ASSERT_TRUE(registry().get(0));
  EXPECT_EQ(registry().get(0)->client_message_id, "c0");

  // Inactive: nothing at all.
  registry().reset();
  // The reset also ended the activation, so a message that was accepted a moment ago is now
  // neither recorded nor counted.
  registry().observe_chat_message(opening, 7);
  EXPECT_EQ(registry().check().outside_actions, 0u);
}

TEST_F(ChatObservationsTest, TheChatChecksFixedPromptsOpenTheirTurnsAtTheirStages) {
  UiCheckState state;
  state.data_root = m_dir.path();
  state.mode = kChatCheckMode;
  state.recorded_account = 7;
  // A prompt's position here is the kind of its turn: ready is 0, cancel 1, recovery 2 and read 3.
  state.fixed_prompts = {"ready prompt", "cancel prompt", "recovery prompt", "read prompt", "plan prompt"};
  install_ui_check_state(state);
  activate_ui_check_chat_turns(state);
  // Changes the stage inside the installed state, so the count of sent turns carries over.
  // Installing a new state would start that count again.
  auto at_stage = [](std::uint64_t stage) { update_ui_check_state([stage](UiCheckState& s) { s.stage = stage; }); };

  // The first message comes before its stage and the second under the wrong account. Neither
  // counts as sent, and both prompts can still open their turns later.
  note_ui_check_chat_message({"r1", "m1", "c1", "the cancel prompt", {}}, 7);
  note_ui_check_chat_message({"r0", "m1", "c0", "the ready prompt", {}}, 8);
  EXPECT_EQ(ui_check_state()->fixed_turns_sent, 0u);
  note_ui_check_chat_message({"r0", "m1", "c0", "the ready prompt", {}}, 7);
  at_stage(1);
  note_ui_check_chat_message({"r1", "m1", "c1", "the cancel prompt", {}}, 7);
  at_stage(5);
  note_ui_check_chat_message({"r3", "m1", "c3", "the read prompt", {budget()}}, 7);
  // The state is taken out and uninstalled before the first ASSERT. The fixture resets only the
  // registry, so a failed ASSERT would otherwise leave the state installed for later tests.
  auto after = ui_check_state();
  install_ui_check_state(std::nullopt);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->fixed_turns_sent, 3u);
  EXPECT_EQ(after->session_id, "m1");
  EXPECT_TRUE(after->report.chat_command);
  EXPECT_TRUE(after->report.attachment_handled);
  for (int kind : {0, 1, 3}) {
    auto turn = registry().get(kind);
    ASSERT_TRUE(turn) << kind;
    EXPECT_EQ(turn->kind, kind);
    EXPECT_TRUE(turn->in_flight);
  }
  // The recovery prompt was never sent, so its kind has no turn although the later kind 3 has one.
  EXPECT_FALSE(registry().get(2));
  // Its last event ends a turn.
  observe_chat_event({"final", "r0", "m1", std::nullopt, std::nullopt, ui_ready_markers(), std::nullopt, std::nullopt});
  // The state is already uninstalled here, yet the event still reaches the turn, because the turns
  // are kept in the registry.
  EXPECT_FALSE(registry().get(0)->in_flight);
  EXPECT_TRUE(registry().get(0)->final_matched);
}

TEST_F(ChatObservationsTest, TheNativeImportCheckTakesOnlyItsRequestAtItsSendingStepOfAFirstProcess) {
  const fs::path root = fs::canonical(m_dir.path());
  fs::create_directories(root / host::kNativeInputsFolder);
  std::vector<std::string> all;
  for (const auto& input : host::native_input_paths(root)) {
    std::ofstream(input) << input.filename().string();
    all.push_back(input.string());
  }
  const std::vector<std::string> four(all.begin(), all.begin() + 4);
  const std::string request = "Reply with the fixed acknowledgement";
  // Installs a new state on each call, so the count of unexpected events starts from zero for
  // every case.
  const auto start = [&](std::uint64_t step, bool readback) {
    UiCheckState state;
    state.data_root = root;
    state.recorded_account = 7;
    state.fresh_readback = readback;
    state.native_import = NativeImportRecord{.step = step};
    install_ui_check_state(state);
    activate_native_import_chat_turn(state, request);
  };
  const host::ChatMessageSighting taken{"r0", "m9", "c0", request, all};
  struct Case {
    const char* name;
    std::uint64_t step;
    bool readback;
    host::ChatMessageSighting message;
    std::optional<std::int64_t> account;
  };
  // Each case differs from the accepted message in one point only: step 6, no readback, account 7,
  // all five inputs and the request's text.
  const Case refused[] = {
      {"before the sending step", 5, false, taken, 7},
      {"after it", 7, false, taken, 7},
      {"in a readback", 6, true, taken, 7},
      {"under another account", 6, false, taken, 8},
      {"with four of the inputs", 6, false, {"r0", "m9", "c0", request, four}, 7},
      {"without the request's text", 6, false, {"r0", "m9", "c0", "hello", all}, 7},
  };
  for (const Case& c : refused) {
    start(c.step, c.readback);
    note_ui_check_chat_message(c.message, c.account);
    auto after = ui_check_state();
    ASSERT_TRUE(after && after->native_import) << c.name;
    EXPECT_EQ(after->native_import->unexpected_events, 1u) << c.name;
    EXPECT_FALSE(after->native_import->send_command) << c.name;
    EXPECT_EQ(after->fixed_turns_sent, 0u) << c.name;
    EXPECT_FALSE(after->session_id) << c.name;
    EXPECT_FALSE(registry().get(0)) << c.name;
  }

  start(6, false);
  // The accepted message also fixes the session: its meeting m9 becomes the session id checked
  // below.
  note_ui_check_chat_message(taken, 7);
  auto sent = ui_check_state();
  ASSERT_TRUE(sent && sent->native_import);
  EXPECT_EQ(sent->native_import->unexpected_events, 0u);
  EXPECT_EQ(sent->fixed_turns_sent, 1u);
  EXPECT_EQ(sent->session_id, "m9");
  EXPECT_TRUE(sent->native_import->send_command);
  EXPECT_TRUE(sent->native_import->sent_attachments_match);
  EXPECT_TRUE(sent->native_import->model_turn_at);
  ASSERT_TRUE(registry().get(0));
  EXPECT_EQ(registry().get(0)->run_id, "r0");
  // The same request once more is one more message, not a second request.
  note_ui_check_chat_message({"r1", "m9", "c1", request, all}, 7);
  // The repeat has a new run id and client id, so it is refused for being a second request and not
  // for a repeated id. The turn of r0 stays in place.
  EXPECT_EQ(ui_check_state()->native_import->unexpected_events, 1u);
  EXPECT_EQ(ui_check_state()->fixed_turns_sent, 1u);
  EXPECT_EQ(registry().get(0)->run_id, "r0");
  // Only the request's turn hears the chat events.
  observe_chat_event({"final", "r0", "m9", std::nullopt, std::nullopt, " QUORVILIMPORTACK42\n", std::nullopt,
                      std::nullopt});
  // The reply has a space before it and a line break after it, and is still accepted as the
  // acknowledgement.
  EXPECT_TRUE(registry().get(0)->import_acknowledged);
  EXPECT_FALSE(registry().get(0)->in_flight);
  install_ui_check_state(std::nullopt);
}

// Relies on the tests that install a state removing it again before they end.
TEST_F(ChatObservationsTest, OutsideAUiSelfCheckAMessageChangesNothing) {
  note_ui_check_chat_message({"r0", "m1", "c0", "anything", {}}, 7);
  EXPECT_FALSE(ui_check_state());
  EXPECT_FALSE(registry().get(0));
}

}  // namespace
}  // namespace quorvil::sealed_case
