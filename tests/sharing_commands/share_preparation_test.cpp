// The preparation commands as the front end calls them, and the whole road of a meeting from
// one account to another: prepared twice with equal bytes, delivered with "resolveRecipient"
// and "createDelivery", and imported by the recipient with its corrections and speakers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sessions/run_state.h"
#include "sharing_commands/share_preparation.h"
#include "sharing_commands/shareable_meeting.h"
#include "sharing_commands/sharing_fixture.h"
#include "sharing_commands/sharing_transport.h"
#include "speakers/summary_preview.h"
#include "storage/speaker_names.h"

namespace quorvil::sharing_commands {
namespace {

// Drives the two preparation commands and the delivery and import that follow them. A meeting is
// seeded on disk, prepared through the command interface, and the answer is compared with fixed
// refusal texts or carried on to a second account. The file tests one full journey, the refusals
// for a wrong account or a running recording or chat turn, and the refusals when stored data
// changes while a package is being made. The account must be signed in before seeding, because the
// sessions folder is resolved for the active account.
const storage::SpeakerIdentity kAdaVoice{"attempt-7", "speaker_0"};
const storage::SpeakerIdentity kBenVoice{"attempt-7", "speaker_1"};
const std::string kDraftAttempt = "5f0c8a52-3b1d-4e8f-9a7c-0d1e2f3a4b5c";

ShareableMeeting round_trip_meeting() {
  ShareableMeeting m;
  m.lines = {spoken("L1", "I met Jon", kAdaVoice, "Ada"), spoken("L2", "The travel line grew", kBenVoice, "Ben")};
  m.names = {named(kAdaVoice, "Ada"), named(kBenVoice, "Ben")};
  m.summary = "## Budget\n- Ada met Jon.\n";
  m.citations = {{"Ada met Jon.", {"L1"}, {"Jon"}, false, std::vector<summary::CitationPassage>{{"L1", 6, 9, "Jon"}}}};
  // "John" is one character longer than "Jon", so applying this correction also has to move the
  // end of the citation passage.
  m.corrections = {{"Jon", "John", "spelling", std::nullopt, std::nullopt}};
  // The leading plus in "+3" is deliberate: after import the reference must read
  // "U002#passage:3:9", with the sign gone and the line id renamed.
  auto todo = todo_item("t1", {"L2#passage:+3:9"});
  // A path on the sender's computer, set so that the import can show it does not reach the
  // recipient.
  todo.target_files = std::vector<std::string>{"/home/ada/travel.xlsx"};
  m.todos = {todo};
  return m;
}

class SharePreparationTest : public SharingTest {
 protected:
  // The hook is set through a free function and captures a test's locals by reference, so it must
  // be cleared even when a failed assertion ends the test early.
  ~SharePreparationTest() override { set_share_rebuild_hook({}); }

  core::Result<testing::CommandAnswer> prepare(const std::string& id, core::Json user = 1) {
    return call("prepare_session_share", {{"sessionId", id}, {"expectedUserId", user}});
  }
  core::Result<testing::CommandAnswer> prepare_draft(const std::string& id, core::Json user = 1) {
    return call("prepare_summary_preview_share",
                {{"sessionId", id}, {"expectedUserId", user}, {"attemptId", kDraftAttempt}});
  }
  // Folds three outcomes into one string: the call's own failure, the command's error text, or
  // "(answered)". A command that wrongly succeeds therefore shows up as a plain mismatch against
  // the expected refusal.
  static std::string refusal(const core::Result<testing::CommandAnswer>& answer) {
    if (!answer) return answer.error().message;
    return answer->ok ? std::string("(answered)") : answer->error_text();
  }
  // Writes the draft file directly, under the attempt id that prepare_draft sends. Calling it
  // again for the same meeting replaces the draft, which the change test relies on.
  void seed_draft(const std::string& id, std::string content) {
    speakers::SummaryPreview preview;
    preview.session_id = id;
    preview.attempt_id = kDraftAttempt;
    preview.state = "generating";
    preview.content = std::move(content);
    ASSERT_TRUE(storage::write_file_atomic(storage::session_dir_path(storage::resolve_sessions_root(), id) / "data" /
                                               "summary_preview.json",
                                           speakers::summary_preview_to_json(preview).dump()));
  }
};

TEST_F(SharePreparationTest, AMeetingTravelsToAnotherAccountWithItsCorrectionsAndSpeakers) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  const auto meeting = round_trip_meeting();
  seed_shareable_meeting(storage::resolve_sessions_root(), meeting);
  auto first = prepare(meeting.id);
  // The second preparation must give the same bytes as the first, so nothing in a package may
  // depend on the time or on a fresh random id.
  auto second = prepare(meeting.id);
  ASSERT_TRUE(first && first->ok) << refusal(first);
  ASSERT_TRUE(second && second->ok) << refusal(second);
  const std::string bytes = first->value.dump();
  EXPECT_EQ(bytes, second->value.dump());
  EXPECT_EQ(first->value["transcript"][0]["text"], "I met John");

  // Drops the requests recorded so far, so the count of one delivery below covers just this
  // exchange.
  product->forget();
  auto recipient = share("resolveRecipient", nullptr, {{"email", "grace@example.com"}});
  ASSERT_TRUE(recipient && recipient->ok) << refusal(recipient);
  EXPECT_EQ(recipient->value["id"], 2);
  const core::Json body{{"recipientId", recipient->value["id"]},
                        {"recipientEmail", "grace@example.com"},
                        {"package", first->value},
                        {"idempotencyKey", "9a0b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d"}};
  auto delivered = share("createDelivery", nullptr, body);
  ASSERT_TRUE(delivered && delivered->ok) << refusal(delivered);
  const auto sent = requests_to("/api/session-deliveries");
  ASSERT_EQ(sent.size(), 1u);
  const auto sent_body = core::Json::parse(body_text(sent[0]));
  // Compares the dumped text, not the parsed values, so a changed member order on the way to the
  // server would fail too.
  EXPECT_EQ(sent_body["package"].dump(), bytes);
  EXPECT_EQ(sent_body["idempotencyKey"], "9a0b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d");

  sign_in_as(2);
  auto pending = share("pendingDeliveries", nullptr, nullptr, 2);
  ASSERT_TRUE(pending && pending->ok && pending->value.size() == 1u) << refusal(pending);
  auto imported = call("import_session_delivery", {{"deliveryId", pending->value[0]["id"]}, {"expectedUserId", 2}});
  ASSERT_TRUE(imported && imported->ok) << refusal(imported);
  // The import answers with the new meeting's folder name, which lies under the second user's
  // account scope and not under the sender's.
  const auto folder = dir() / "sessions" / storage::account_scope_for_user(2) / imported->value.get<std::string>();
  auto read = [&](const char* name) { return *core::read_json_file(folder / name); };
  auto transcript = read("data/transcript.json");
  EXPECT_EQ(transcript[0]["text"], "I met John");
  auto citations = read("data/summary_citations.json");
  EXPECT_EQ(citations["items"][0]["passages"][0]["startUtf16"], 6);
  // The end moved from 9 to 10 with the correction, while the start stayed at 6 because nothing
  // before the name changed.
  EXPECT_EQ(citations["items"][0]["passages"][0]["endUtf16"], 10);
  EXPECT_EQ(citations["items"][0]["passages"][0]["quote"], "John");
  auto names = storage::parse_speaker_names(read("data/speaker_names.json").dump());
  ASSERT_TRUE(names) << names.error().message;
  std::vector<std::string> manual;
  for (const auto& a : names->assignments) {
    // Keeps the manual decisions alone, so other kinds of assignment in the file would not disturb
    // the comparison.
    if (a.kind == storage::DecisionKind::Manual) manual.push_back(a.name);
  }
  EXPECT_EQ(manual, (std::vector<std::string>{"Ada", "Ben"}));
  auto todos = read("data/todos.json");
  // With its file path left behind, the to-do arrives asking the recipient to choose a file.
  EXPECT_EQ(todos[0]["attribution"], "needs_file");
  EXPECT_EQ(todos[0]["utterances"], (core::Json{"U002#passage:3:9"}));
  EXPECT_FALSE(todos[0].contains("targetFiles"));
}

TEST_F(SharePreparationTest, RefusedForAnotherAccountOrABusyProgram) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  const auto meeting = round_trip_meeting();
  seed_shareable_meeting(storage::resolve_sessions_root(), meeting);
  // User 0 and user 2 both differ from the signed-in user 1, and both commands must refuse them.
  for (core::Json user : {core::Json(0), core::Json(2)}) {
    EXPECT_EQ(refusal(prepare(meeting.id, user)), kAccountChanged) << user;
    EXPECT_EQ(refusal(prepare_draft(meeting.id, user)), kAccountChanged) << user;
  }
  {
    // The turn belongs to a different meeting, yet sharing this one is refused, so the check
    // covers the whole program. The inner block ends the registration, without which the last
    // preparation below could not succeed.
    auto turn = chat_turns->register_run("another-meeting", "run-1");
    EXPECT_EQ(refusal(prepare(meeting.id)), kFinishBeforeSharing);
  }
  // Waits up to ten seconds for the step and requires that it really changed the state; otherwise
  // a later refusal could come from the state before it.
  auto change = [this](sessions::RunStateChange step) {
    auto changed = core::Runtime::global().block_on(manager().change_run_state(step), std::chrono::seconds(10));
    ASSERT_TRUE(changed && *changed);
  };
  // The order matters, since each step starts from the state the previous one left. Sharing stays
  // refused after Finish as well, not just while recording or paused.
  for (auto step : {sessions::RunStateChange::StartInNewMeeting, sessions::RunStateChange::Pause,
                    sessions::RunStateChange::Finish}) {
    change(step);
    EXPECT_EQ(refusal(prepare(meeting.id)), kFinishBeforeSharing);
  }
  // Fail ends the run, and the same meeting can be prepared again.
  change(sessions::RunStateChange::Fail);
  auto prepared = prepare(meeting.id);
  EXPECT_TRUE(prepared && prepared->ok) << refusal(prepared);
}

TEST_F(SharePreparationTest, AChangeBetweenTheTwoBuildsIsRefused) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  const auto root = storage::resolve_sessions_root();
  auto meeting = round_trip_meeting();
  seed_shareable_meeting(root, meeting);
  // A meeting still making its summary: its draft is what it has.
  ShareableMeeting drafting;
  drafting.id = "drafting";
  drafting.lines = meeting.lines;
  seed_shareable_meeting(root, drafting);
  seed_draft(drafting.id, "- Ship on Friday.\n");
  // Registers the attempt whose id the draft file carries; it is removed at the end because this
  // registry is reached through free functions, outside the fixture.
  speakers::add_active_summary_attempt(kDraftAttempt);
  int builds = 0;
  // Runs between the two builds of one preparation and changes both meetings, so the same hook
  // serves both commands.
  set_share_rebuild_hook([&] {
    ++builds;
    auto lines = meeting.lines;
    // The counter makes every write differ from the one before. With a fixed text, the first
    // command's run would already have left the draft in its new form, and the second command
    // would then find two equal builds.
    lines[1].text = "The travel line grew again " + std::to_string(builds);
    ASSERT_TRUE(storage::save_final_transcript(root, meeting.id, lines));
    seed_draft(drafting.id, "- Ship on Monday " + std::to_string(builds) + ".\n");
  });
  EXPECT_EQ(refusal(prepare(meeting.id)), kSessionChanged);
  EXPECT_EQ(refusal(prepare_draft(drafting.id)), kDraftChanged);
  set_share_rebuild_hook({});
  auto draft = prepare_draft(drafting.id);
  ASSERT_TRUE(draft && draft->ok) << refusal(draft);
  EXPECT_EQ(draft->value["notes"][0]["id"], "preview-" + kDraftAttempt);
  // The number 2 shows that the hook ran once for each refused command. With the hook gone the
  // draft holds still, and it is packed behind a line that marks it as a draft.
  EXPECT_EQ(draft->value["notes"][0]["content"], "> Draft summary — may change after review.\n\n- Ship on Monday 2.\n");
  speakers::remove_active_summary_attempt(kDraftAttempt);
}

}  // namespace
}  // namespace quorvil::sharing_commands
