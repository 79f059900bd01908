// A delivery becomes a meeting of the recipient: the package the sender's side wrote is
// fetched with the recipient's token and every file of the new meeting is checked; a second
// import answers the same meeting, and one after the meeting was deleted makes a new one; a
// reply that names another delivery than the one asked for is refused.
#include <gtest/gtest.h>

#include <optional>

#include "core/json.h"
#include "core/text.h"
#include "sessions/run_state.h"
#include "sharing_commands/sharing_fixture.h"
#include "storage/speaker_names.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::sharing_commands {
namespace {

const std::string kDelivery = "0b6a3c1e-5d2f-4e7a-9c1b-2d3e4f5a6b7c";
const std::string kAna = std::string(32, 'a');
// Ends in a capital letter to show that the speaker part is carried over in its own letter case.
const std::string kCarl = std::string(31, 'c') + "C";

// Each line serves a check in the first test: lines one and four share a speaker part but differ
// in label, L2 has a plain id, Carl's part has mixed case, and Dora's is one digit short.
sharing::SharedSessionPackage delivered_package() {
  sharing::SharedSessionPackage p;
  p.title = "Budget review";
  p.meeting_date = "March 4, 2026";
  p.transcript = {{"spk1~" + kAna + "~" + std::string(32, '1'), 0, 800, "Ana", "Let us look at the budget"},
                  {"L2", 800, 1600, "Ben", "The travel line grew"},
                  {"spk1~" + kCarl + "~" + std::string(32, '2'), 1600, std::nullopt, "Carl", "I will check it"},
                  {"spk1~" + kAna + "~" + std::string(32, '3'), 2000, 2400, "Anna", "Thanks"},
                  {"spk1~" + std::string(31, 'd') + "~" + std::string(32, '4'), 2400, 2600, "Dora", "Short id"}};
  p.notes = {{"n1", "## Budget\nTravel grew.", true, "2026-03-04T10:00:00Z", "2026-03-04T11:00:00Z"}};
  sharing::SharedTodo todo;
  // The sender's id is not kept: the imported list numbers its to-dos itself, and this one becomes
  // T001.
  todo.id = "x";
  todo.description = "Check the travel line in the sheet";
  todo.priority = todos::TodoPriority::High;
  // Both forms of reference must follow the line to its new id. "L2#passage:+3:9" arrives as
  // "U002#passage:3:9", so the plus sign is gone as well.
  todo.utterances = {"L2#passage:+3:9", "L2"};
  todo.created_at = "2026-03-04T10:05:00Z";
  todo.omitted_file_dependency = true;
  p.todos = {todo};
  p.correction_notes = {{"budjet", "budget", "spelling"}};
  // Units 4 to 15 of "The travel line grew" are exactly "travel line": 4 for "The " and 11 for the
  // quote. The package check compares them, so the line and the quote must be edited together.
  p.summary_citations = {{"Travel grew", {"L2"}, {"travel line"}, true, std::vector<summary::CitationPassage>{{"L2", 4, 15, "travel line"}}}};
  return p;
}

class DeliveryImportTest : public SharingTest {
 protected:
  // The delivery goes from user 1 to user 2, so a test has to sign in as user 2 before importing
  // it.
  void deliver(const std::string& id, const sharing::SharedSessionPackage& package) {
    product->configure(
        {{"deliver", {{"id", id}, {"from", 1}, {"to", 2}, {"package", sharing::shared_session_package_to_value(package)}}}});
  }
  // The user is passed apart from the signed-in account, which lets a test send an id that does
  // not match it.
  core::Result<testing::CommandAnswer> import(const std::string& id, core::Json user = 2) {
    return call("import_session_delivery", {{"deliveryId", id}, {"expectedUserId", user}});
  }
  // Looks only in the folder of user 2, so it finds meetings imported under that account and no
  // other.
  std::filesystem::path meeting_dir(const std::string& id) const {
    return dir() / "sessions" / storage::account_scope_for_user(2) / id;
  }
  // The meetings of the recipient's account; no staging folder may be left behind.
  std::size_t meeting_count() const {
    const auto account = dir() / "sessions" / storage::account_scope_for_user(2);
    std::size_t meetings = 0;
    std::error_code error;
    // With an error code, a missing account folder gives an empty range instead of an exception.
    // The count is then 0, which is what a test sees before the first import.
    for (const auto& entry : std::filesystem::directory_iterator(account, error)) {
      // Adds 1 for each entry but the staging folder, which lies beside the meetings and is not
      // one.
      meetings += entry.path().filename() != ".imports";
    }
    const auto staging = account / ".imports";
    // `is_empty` answers false when the folder does not exist, so the second half is needed to
    // accept a staging folder that was never made.
    EXPECT_TRUE(std::filesystem::is_empty(staging, error) || !std::filesystem::exists(staging));
    return meetings;
  }
  core::Json file(const std::string& id, const std::string& name) const {
    auto read = core::read_json_file(meeting_dir(id) / name);
    // Not a fatal check: a failed read marks the test as failed and the caller goes on with a null
    // value.
    EXPECT_TRUE(read) << name << ": " << read.error().message;
    return read ? *read : core::Json();
  }
};

TEST_F(DeliveryImportTest, APendingDeliveryBecomesACheckedMeeting) {
  ASSERT_TRUE(product);
  deliver(kDelivery, delivered_package());
  sign_in_as(2);
  auto pending = share("pendingDeliveries", nullptr, nullptr, 2);
  ASSERT_TRUE(pending && pending->ok) << pending->error_text();
  ASSERT_EQ(pending->value.size(), 1u);
  EXPECT_EQ(pending->value[0]["title"], "Budget review");
  EXPECT_EQ(pending->value[0]["sender"]["email"], "ada@example.com");

  // Stands between the listing and the import, so that `only_request` below is about the package
  // fetch alone.
  product->forget();
  auto imported = import(kDelivery);
  ASSERT_TRUE(imported && imported->ok) << (imported ? imported->error_text() : imported.error().message);
  const std::string id = imported->value;
  auto request = only_request();
  EXPECT_EQ(request["path"], "/api/session-deliveries/" + kDelivery + "/package");
  EXPECT_EQ(bearer_of(request), "Bearer tok-user-2");

  auto record = file(id, "session.json");
  EXPECT_EQ(record["state"], "ready");
  EXPECT_EQ(record["name"], "Budget review");
  // The record must name the meeting's final folder. A path into the staging folder would point at
  // nothing once the import is done.
  EXPECT_EQ(record["sessionDir"], meeting_dir(id).string());

  auto transcript = file(id, "data/transcript.json");
  ASSERT_EQ(transcript.size(), 5u);
  // Lines are numbered anew in their order, U001 to U005, so L2 becomes U002. The to-do and the
  // citation checked further down must have been moved to the new ids too.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(transcript[i]["id"], "U00" + std::to_string(i + 1));
  // The identity joins the delivery's id with the speaker part of the line id. The last part of
  // the line id does not enter it, so two lines of one speaker get the same identity.
  EXPECT_EQ(transcript[0]["speakerIdentity"],
            (core::Json{{"attemptId", "shared:" + kDelivery}, {"providerSpeakerId", "voice:" + kAna}}));
  EXPECT_EQ(transcript[2]["speakerIdentity"]["providerSpeakerId"], "voice:" + kCarl);
  EXPECT_EQ(transcript[3]["speakerIdentity"], transcript[0]["speakerIdentity"]);
  // A 31-digit part names no speaker of the source: the line keeps its label only.
  EXPECT_EQ(transcript[4]["speaker"], "Dora");
  // The defaults let this pass both when the line has no identity and when it has one from
  // elsewhere. Only an identity made from this delivery is ruled out.
  EXPECT_NE(transcript[4].value("speakerIdentity", core::Json::object()).value("attemptId", ""), "shared:" + kDelivery);

  auto names = storage::parse_speaker_names(core::to_compact_json(file(id, "data/speaker_names.json")));
  ASSERT_TRUE(names) << names.error().message;
  std::vector<std::pair<std::string, std::string>> shared_names;
  for (const auto& a : names->assignments) {
    // Names tied to other identities are passed over, since the test is about those taken from the
    // sender's speaker parts.
    if (a.identity.attempt_id != "shared:" + kDelivery) continue;
    EXPECT_EQ(a.kind, storage::DecisionKind::Manual);
    shared_names.emplace_back(a.identity.provider_speaker_id, a.name);
  }
  // The same speaker's later line labelled "Anna" leaves the first label's name.
  EXPECT_EQ(shared_names, (std::vector<std::pair<std::string, std::string>>{{"voice:" + kAna, "Ana"},
                                                                            {"voice:" + kCarl, "Carl"}}));

  auto todo_list = file(id, "data/todos.json");
  ASSERT_EQ(todo_list.size(), 1u);
  EXPECT_EQ(todo_list[0]["id"], "T001");
  // The sender's `omittedFileDependency` flag turns into this state and the group text below, and
  // no target file is written.
  EXPECT_EQ(todo_list[0]["attribution"], "needs_file");
  EXPECT_EQ(todo_list[0]["groupKey"], "File not included in shared session");
  EXPECT_EQ(todo_list[0]["priority"], "high");
  EXPECT_EQ(todo_list[0]["utterances"], (core::Json{"U002#passage:3:9", "U002"}));
  EXPECT_FALSE(todo_list[0].contains("targetFiles"));

  auto citations = file(id, "data/summary_citations.json");
  ASSERT_EQ(citations["items"].size(), 1u);
  EXPECT_EQ(citations["items"][0]["lineIds"], (core::Json{"U002"}));
  EXPECT_EQ(citations["items"][0]["passages"][0]["lineId"], "U002");
  EXPECT_EQ(citations["items"][0]["actionItem"], true);

  auto notes = file(id, "data/notes.json");
  ASSERT_EQ(notes["notes"].size(), 1u);
  // Built from the new meeting's id and the note's place, counted from 0, so the sender's "n1"
  // does not come along.
  EXPECT_EQ(notes["notes"][0]["id"], "note-" + id + "-0");
  EXPECT_EQ(notes["notes"][0]["isEdited"], true);

  // Kept as text because the second import is compared with it byte for byte.
  std::string import_text = *core::read_text_file(meeting_dir(id) / "data/shared_import.json");
  auto import_record = core::Json::parse(import_text);
  // Parsing and writing again gives the same bytes, so the file is compact. Together with the key
  // list below this also fixes the order of its members.
  EXPECT_EQ(import_text, core::to_compact_json(import_record));
  std::vector<std::string> keys;
  for (const auto& [key, value] : import_record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"delivery", "deliveryId", "importedAt", "meetingDate", "schemaVersion",
                                            "sourceCorrectionNotes"}));
  EXPECT_EQ(import_record["deliveryId"], kDelivery);
  EXPECT_EQ(import_record["delivery"]["id"], kDelivery);
  // The sender's corrections are kept in this import record.
  EXPECT_EQ(import_record["sourceCorrectionNotes"][0]["corrected"], "budget");

  auto artifact = todos::find_current_todo_list_artifact(dir() / "artifacts" / storage::account_scope_for_user(2), id);
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->payload["source"], "private_session_import");
  // T001 is taken, so the next to-do has to start at 2 or its id would repeat.
  EXPECT_EQ(artifact->payload["nextTodoId"], 2);

  auto updates = payloads("session:metadata_updated");
  // Must stop the test when no event came, since `back()` on an empty list is undefined.
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back(), (core::Json{{"sessionId", id}, {"title", "Budget review"}, {"source", "import"}}));
  // The staging folder of this meeting has to be gone once the import has answered.
  EXPECT_FALSE(std::filesystem::exists(meeting_dir(id).parent_path() / ".imports" / id));

  // Again: the same meeting, nothing new written.
  auto again = import(kDelivery);
  ASSERT_TRUE(again && again->ok) << again->error_text();
  EXPECT_EQ(again->value, id);
  // The record, with its `importedAt`, is unchanged, so the second import did not write it again.
  EXPECT_EQ(*core::read_text_file(meeting_dir(id) / "data/shared_import.json"), import_text);

  auto deleted = call("delete_session", {{"sessionId", id}});
  ASSERT_TRUE(deleted && deleted->ok) << deleted->error_text();
  auto after = import(kDelivery);
  ASSERT_TRUE(after && after->ok) << after->error_text();
  // The earlier import must not lead back to the deleted meeting, so the delivery gets a new id.
  EXPECT_NE(after->value, id);
}

struct DeliveryRefusal {
  std::string name;
  std::string id;
  core::Json user;
  core::Json scripted;  // answer of the package path; null: the server's own
  std::string expected;
};

// No delivery is set up here, which is why the case without a scripted reply gets "Delivery not
// found". The other replies are scripted on the package path.
TEST_F(DeliveryImportTest, RefusalsNameTheirCauseAndWriteNothing) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  auto stale = delivered_package();
  stale.summary_speaker_names_stale = true;
  auto stale_value = sharing::shared_session_package_to_value(stale);
  auto bad_label = delivered_package();
  // One character more than the 120 the refusal names.
  bad_label.transcript[0].speaker = std::string(121, 'n');
  auto missing_line = delivered_package();
  // No line of the package has the id L7, so the package reads well and fails only in its check.
  missing_line.summary_citations[0].line_ids = {"L7"};
  const std::string path = "GET /api/session-deliveries/" + kDelivery + "/package";
  const std::vector<DeliveryRefusal> cases = {
      {"user 0", kDelivery, 0, nullptr, "Account changed. Reopen sharing and try again."},
      {"another user", kDelivery, 1, nullptr, "Account changed. Reopen sharing and try again."},
      {"not a UUID", "delivery-1", 2, nullptr, "Invalid invitation ID"},
      {"no such delivery", kDelivery, 2, nullptr, "Delivery not found"},
      {"reply without package", kDelivery, 2, {{"status", 200}, {"body", R"({"delivery":{}})"}},
       "Missing session package"},
      {"reply that is an array", kDelivery, 2, {{"status", 200}, {"body", "[]"}}, "Missing session package"},
      {"unreadable package", kDelivery, 2, {{"status", 200}, {"body", R"({"package":{"title":"x"}})"}},
       "Unsupported or invalid session package"},
      {"package naming a missing line", kDelivery, 2,
       {{"status", 200}, {"body", core::Json{{"package", sharing::shared_session_package_to_value(missing_line)}}.dump()}},
       "Invalid shared session references or running tasks"},
      {"stale summary with a note", kDelivery, 2, {{"status", 200}, {"body", core::Json{{"package", stale_value}}.dump()}},
       "The transcript changed. Regenerate the summary before sharing this session."},
      {"a label of 121 characters", kDelivery, 2,
       {{"status", 200}, {"body", core::Json{{"package", sharing::shared_session_package_to_value(bad_label)}}.dump()}},
       "Invalid path: Enter a speaker name between 1 and 120 characters without line breaks."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, including those with null, so that no scripted reply reaches the case
    // after it.
    product->configure({{"routes", {{path, c.scripted}}}});
    auto answer = import(c.id, c.user);
    // There are two levels of result: the outer one says whether the call came back at all, `ok`
    // whether the command succeeded. A refusal needs the first to hold and the second not to.
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_FALSE(answer->ok) << answer->value.dump();
    EXPECT_EQ(answer->error_text(), c.expected);
  }
  // Counted once after all the cases, so a meeting left by any one of them fails here. The count
  // also looks for leftovers in the staging folder.
  EXPECT_EQ(meeting_count(), 0u);

  // Stale names without notes import.
  stale.notes.clear();
  product->configure(
      {{"routes", {{path, {{"status", 200}, {"body", core::Json{{"package", sharing::shared_session_package_to_value(stale)}}.dump()}}}}}});
  auto imported = import(kDelivery);
  ASSERT_TRUE(imported && imported->ok) << imported->error_text();
}

struct DeliveryNamed {
  std::string name;
  std::string asked;
  // Optional around the value, because a reply without the member and a reply with some value in
  // it are different cases.
  std::optional<core::Json> delivery;  // the reply's member; none: the reply has none
  bool taken;
};

// The package is taken only from a reply that leaves it to the delivery asked for: one that
// names no delivery, or names it in any form of its id.
TEST_F(DeliveryImportTest, AReplyNamingAnotherDeliveryIsRefused) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  const std::string other = "5f0e2d1c-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
  const std::string upper = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";
  // Each accepted case asks for an id of its own. A delivery that was already imported answers its
  // old meeting, and the count would then not grow by one. The refused cases can share kDelivery
  // with the accepted one after them, since they leave no meeting behind.
  const std::vector<DeliveryNamed> cases = {
      {"another delivery's id", kDelivery, core::Json{{"id", other}, {"title", "Budget review"}}, false},
      {"an id that is no UUID", kDelivery, core::Json{{"id", "delivery-1"}}, false},
      {"an id that is no text", kDelivery, core::Json{{"id", 7}}, false},
      {"no delivery", kDelivery, std::nullopt, true},
      {"the id asked for", other, core::Json{{"id", other}, {"title", "Budget review"}}, true},
      {"the id asked for in another form", upper, core::Json{{"id", core::to_lower_ascii(upper)}}, true},
      {"a delivery that names no id", "3c2b1a09-8f7e-4d6c-9b5a-4e3d2c1b0a9f", core::Json{{"title", "Budget review"}},
       true},
  };
  const auto package = sharing::shared_session_package_to_value(delivered_package());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::Json body{{"package", package}};
    if (c.delivery) body["delivery"] = *c.delivery;
    const std::string path = "GET /api/session-deliveries/" + c.asked + "/package";
    product->configure({{"routes", {{path, {{"status", 200}, {"body", body.dump()}}}}}});
    // Taken anew in each round, as the accepted cases add meetings to the same account.
    const std::size_t before = meeting_count();
    auto answer = import(c.asked);
    ASSERT_TRUE(answer) << answer.error().message;
    if (!c.taken) {
      ASSERT_FALSE(answer->ok) << answer->value.dump();
      // The same text as for an unreadable package, so a caller cannot tell the two causes apart
      // by the message.
      EXPECT_EQ(answer->error_text(), "Unsupported or invalid session package");
      EXPECT_EQ(meeting_count(), before);
      continue;
    }
    ASSERT_TRUE(answer->ok) << answer->error_text();
    EXPECT_EQ(meeting_count(), before + 1);
    auto record = file(answer->value, "data/shared_import.json");
    // The record keeps the reply's member as it came, and null when the reply had none.
    EXPECT_EQ(record["delivery"], c.delivery.value_or(core::Json(nullptr)));
    // The id is stored as it was asked for. In the upper-case case it stays in capitals, although
    // the reply named it in small letters.
    EXPECT_EQ(record["deliveryId"], c.asked);
  }
}

TEST_F(DeliveryImportTest, ARecordingOrProcessingMeetingHoldsTheImportBack) {
  ASSERT_TRUE(product);
  deliver(kDelivery, delivered_package());
  sign_in_as(2);
  // Waits up to ten seconds for the step. Both the wait and the step itself must succeed, or the
  // import below would be tried in the wrong state.
  auto change = [this](sessions::RunStateChange step) {
    auto changed = core::Runtime::global().block_on(manager().change_run_state(step), std::chrono::seconds(10));
    ASSERT_TRUE(changed && *changed);
  };
  // The steps build on each other: each starts from the state the one before it left, so their
  // order cannot be changed. The import is refused after every one of them, also after Finish.
  for (auto step : {sessions::RunStateChange::StartInNewMeeting, sessions::RunStateChange::Pause,
                    sessions::RunStateChange::Finish}) {
    change(step);
    auto refused = import(kDelivery);
    ASSERT_TRUE(refused && !refused->ok);
    EXPECT_EQ(refused->error_text(), "Finish your current session before importing");
  }
  // The state of the current meeting is looked at before anything is fetched, so three refusals
  // leave no request for the package.
  EXPECT_EQ(product->count("/api/session-deliveries/" + kDelivery + "/package"), 0u);
  // A chat turn holds back a public import only.
  auto turn = chat_turns->register_run("another-meeting", "run-1");
  // Ends the run that Finish left open. The same delivery is then accepted, so the refusals before
  // it have not used it up.
  change(sessions::RunStateChange::Fail);
  auto imported = import(kDelivery);
  ASSERT_TRUE(imported && imported->ok) << imported->error_text();
}

}  // namespace
}  // namespace quorvil::sharing_commands
