// A meeting's summary written again for its speakers' current names, through the command
// bridge against the agent server the program starts and the fake model behind its relay:
// each request's answer or refusal text, which of the meeting's files changed (bytes), and the
// one "notes:produced" that equals the answer.
// The cases share one server and one model, put back as they started after each.
#include "speaker_commands/summary_regeneration_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "agent/opencode_agent_service.h"
#include "core/join_handle.h"
#include "host/transition_lock.h"
#include "sessions/run_state.h"
#include "speakers/speaker_name_edits.h"
#include "storage/session_record.h"
#include "summary/reference_tags.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/summary_meeting.h"
#include "support/wait.h"
#include "templates/meeting_template.h"
#include "todos/todo_store.h"
#include "workstream/speaker_summary_regeneration.h"

namespace quorvil::speaker_commands {
namespace summary_regeneration_command_test {

namespace fs = std::filesystem;
using core::Json;
using testing::kFirstSpeaker;

// An upper bound for a stuck run, not an expected duration. The same bound covers the wait for the
// model to be asked and the wait for the command's answer.
constexpr std::chrono::seconds kRunLimit{180};
// Goes into the scripted reply's "contains" field, so the reply is tied to a request that carries
// this sentence.
constexpr const char* kMarker = "We ship the budget on Friday.";
// What the seeded summary.md reads once the first speaker is named. seed() asserts it, and args()
// sends it as the summary the user was shown, so the two have to stay the same string.
const std::string kNamedSummary = "## Decisions\n- Ann agreed to ship the budget.\n";
// A row's expected changes are compared against these files alone. A file the command starts to
// write goes unnoticed by the test until it is listed here.
const std::vector<std::string> kWatched = {"summary.md",
                                           "session.json",
                                           "data/notes.json",
                                           "data/summary_citations.json",
                                           "data/summary_speaker_revision.json",
                                           "data/summary_document.json",
                                           "data/summary_transcript_evidence.json",
                                           "data/meeting-summary-template.json",
                                           "data/todos.json",
                                           "data/user_correction_notes.json",
                                           "data/all_action_items.json"};
// What a published answer rewrites when the template is kept. session.json, the speaker revision
// file and the transcript evidence are watched but left out here, so an answered row also proves
// that their bytes stayed as they were.
const std::set<std::string> kSummaryFiles = {"summary.md", "data/notes.json", "data/summary_citations.json",
                                             "data/summary_document.json"};
const std::set<std::string> kNothing = {};

// Takes the set by value, so adding the template file for one row leaves the shared kSummaryFiles
// constant alone.
std::set<std::string> with(std::set<std::string> files, std::initializer_list<std::string> more) {
  files.insert(more);
  return files;
}

// The model's answer: the decision by the first speaker's reference, cited by the first line.
std::string model_answer() {
  // One string serves as both the summary line and the citation's bullet, so the citation refers
  // to the line exactly as the model wrote it. It holds the speaker's reference tag instead of a
  // name; the rows later expect "Ann" in that place.
  const std::string bullet = summary::speaker_reference_tag(kFirstSpeaker) + " agreed to ship the budget on Friday.";
  Json citations = {{"items", Json::array({{{"bullet", bullet}, {"utterances", Json::array({"U001"})}}})}};
  return "<summary>\n## Decisions\n- " + bullet + "\n</summary>\n<citations>" + citations.dump() + "</citations>";
}

// Each test gets a fresh fixture, and with it its own folder of sessions, session manager and
// event list, while the server and the model outlive it. Anything read from the model's request
// log therefore has to be compared with an earlier count.
class SummaryRegenerationCommandTest : public testing::ProgramAgentTest {
 public:
  bool shares_server() const override { return true; }
  // The prompt folder and the two environment values are put in place before the server start is
  // requested, so whatever reads them from then on finds this test's root. The store comes after,
  // because its path lies under the same root.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    fs::copy(testing::prompt_documents_dir(), root / "prompts", fs::copy_options::recursive);
    m_env.set("OPENCODE_PROMPTS_DIR", (root / "prompts").string())
        .set("QUORVIL_SESSIONS_DIR", (root / "data" / "sessions").string());
    testing::script_summary_profile(m_model);
    // A fatal failure inside a helper only leaves the helper. The macro carries it on to SetUp,
    // which then stops before it builds a manager on a server that did not start.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    m_manager = std::make_shared<sessions::SessionManager>(m_store);
    // The commands get the very manager the test holds. That is how a row can open a meeting or
    // start a recording through m_manager and have the command see it.
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    // The observer appends under the mutex and produced() copies under it, so a test can read the
    // list while a command is still emitting.
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      if (event.event == "notes:produced") m_produced.push_back(event.payload);
    });
  }
  fs::path folder(const std::string& id) const { return storage::scoped_storage_root(m_store).value() / id; }
  // Keeps whole contents rather than times or sizes. A missing file is nullopt and an empty one is
  // an empty string, so creating, deleting and emptying a file all count as changes.
  std::map<std::string, std::optional<std::string>> marks(const std::string& id) const {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& name : kWatched) {
      const fs::path path = folder(id) / name;
      out[name] = fs::exists(path) ? std::optional(testing::read_file(path)) : std::nullopt;
    }
    return out;
  }
  // Both maps must come from marks(), which puts every watched name in; at() would throw on a name
  // that is absent. A file rewritten with identical bytes does not count as changed.
  static std::set<std::string> changed(const std::map<std::string, std::optional<std::string>>& before,
                                       const std::map<std::string, std::optional<std::string>>& after) {
    std::set<std::string> out;
    for (const auto& [name, bytes] : before) {
      if (after.at(name) != bytes) out.insert(name);
    }
    return out;
  }
  // A finished meeting whose first speaker is named "Ann" (revision 1), with its own template.
  void seed(const std::string& id) {
    ASSERT_TRUE(testing::seed_speaker_meeting(m_store, id));
    // The 0 passed here and the 1 that args() sends belong together: this one edit takes the
    // speaker names to revision 1, and the request has to name the revision it was shown.
    auto named = speakers::store_speaker_name_edits(m_store, id, 0, {{kFirstSpeaker, "Ann"}});
    ASSERT_TRUE(named) << named.error().message();
    templates::MeetingTemplate own;
    own.structure = "## Decisions\n- (what was agreed)";
    // With action items off, a row that keeps this template expects no "Action Items" section, and
    // a section in the answer shows that the newly chosen template was used.
    own.action_items = false;
    ASSERT_TRUE(templates::save_meeting_summary_template(m_store, id, own));
    // The request is refused when its expected summary differs by as little as a space, so the
    // rows depend on this exact text being on disk.
    ASSERT_EQ(testing::read_file(folder(id) / "summary.md"), kNamedSummary);
  }
  // A request that is accepted as it stands. The refusal cases start from it and spoil one field,
  // so the refusal can be traced to that field.
  Json args(const std::string& id, std::string summary = kNamedSummary) const {
    return {{"sessionId", id}, {"expectedUserId", 0}, {"expectedRevision", 1}, {"expectedSummary", std::move(summary)}};
  }
  // Counts the summary requests by the end of their path, so other requests the same peer logged,
  // such as a profile lookup, do not disturb the number.
  std::size_t model_calls() const {
    std::size_t calls = 0;
    for (const auto& request : testing::peer_requests(m_model)) {
      if (request["path"].get<std::string>().ends_with("/meeting_summary/v1/chat/completions")) ++calls;
    }
    return calls;
  }
  // Returns a copy, so the caller can look through the events without holding the lock.
  std::vector<Json> produced() {
    std::lock_guard lock(m_mutex);
    return m_produced;
  }

  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  // A placeholder with an empty root, there because the member needs a value at construction;
  // SetUp assigns the store the tests use.
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  std::shared_ptr<sessions::SessionManager> m_manager;
  std::mutex m_mutex;
  std::vector<Json> m_produced;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

// Given lets the model answer at once. Held keeps the answer back until the row has changed the
// meeting. None means the request must be refused before the model is asked, which the loop checks
// by its call count.
enum class Answer { Given, Held, None };

// The rows fill this by position, so a field moved or inserted in the middle shifts the meaning of
// the values in the table. The defaults of the last three fields describe the plain answered case.
struct Row {
  std::string name;
  // Runs after the meeting is seeded and before its files are marked, so what it writes is part of
  // the starting state and is not counted as a change. It may also edit the request.
  std::function<void(SummaryRegenerationCommandTest&, const std::string& id, Json& args)> before;
  Answer answer = Answer::Given;
  // Runs while the model holds its answer.
  std::function<void(SummaryRegenerationCommandTest&, const std::string& id)> meanwhile;
  Json refusal;  // null: answered
  std::set<std::string> files;  // changed
  // Compared for answered rows; a refused row leaves the loop earlier and is covered by its file
  // comparison.
  std::uint64_t document_revision = 2;
  bool open = false;  // the session manager's current meeting
  bool action_items = false;  // the template chosen puts them in
};

// One more than this would wrap to 0 in unsigned arithmetic. The row that starts here expects the
// revision to stay at this value.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Edits the saved JSON in place and keeps its other keys, so the document remains the seeded one
// apart from its revision.
void set_document_revision(SummaryRegenerationCommandTest& test, const std::string& id, std::uint64_t revision) {
  const fs::path path = test.folder(id) / "data" / "summary_document.json";
  Json document = Json::parse(testing::read_file(path));
  document["revision"] = revision;
  testing::write_file(path, document.dump());
}

std::uint64_t document_revision(SummaryRegenerationCommandTest& test, const std::string& id) {
  return Json::parse(testing::read_file(test.folder(id) / "data" / "summary_document.json"))["revision"];
}

TEST_F(SummaryRegenerationCommandTest, EachRequestAnswersItsTextAndChangesOnlyWhatItPublished) {
  const std::string changed_text(workstream::kMeetingChangedWhileGenerating);
  // In a row, the nullptr in second place means no preparation, the one after the Answer means
  // nothing happens meanwhile, and the next one becomes a null refusal, which marks the row as
  // answered.
  const std::vector<Row> rows = {
      {"the named summary written again, the template kept", nullptr, Answer::Given, nullptr, nullptr, kSummaryFiles},
      {"another template chosen",
       [](auto&, const std::string&, Json& args) { args["templateId"] = "editable"; }, Answer::Given, nullptr, nullptr,
       with(kSummaryFiles, {"data/meeting-summary-template.json"}), 2, false, true},
      {"a built-in template in its object form",
       [](auto&, const std::string&, Json& args) { args["templateId"] = {{"byTopic", nullptr}}; }, Answer::Given,
       nullptr, nullptr, with(kSummaryFiles, {"data/meeting-summary-template.json"}), 2, false, true},
      {"the summary shown with a trailing space",
       [](auto&, const std::string&, Json& args) { args["expectedSummary"] = kNamedSummary + " "; }, Answer::None,
       nullptr, std::string(workstream::kSummaryOrNamesChanged), kNothing},
      {"a blank saved summary sent back unchanged",
       [](auto& test, const std::string& id, Json& args) {
         // The request shows the same blank text as the file, so the comparison of the two agrees
         // and the refusal has to come from the summary being blank.
         testing::write_file(test.folder(id) / "summary.md", " \n\t");
         args["expectedSummary"] = " \n\t";
       },
       Answer::None, nullptr, std::string(workstream::kNeedsSummaryAndTranscript), kNothing},
      {"a summary document at the largest revision",
       [](auto& test, const std::string& id, Json&) { set_document_revision(test, id, kLargest); }, Answer::Given,
       nullptr, nullptr, {"summary.md", "data/notes.json", "data/summary_citations.json", "data/summary_document.json"},
       kLargest},
      {"the open meeting",
       [](auto& test, const std::string& id, Json&) { ASSERT_TRUE(testing::run(test.m_manager->load_session_state(id))); },
       Answer::Given, nullptr, nullptr, kSummaryFiles, 2, true},
      {"saved action items that are not a list of entries",
       [](auto& test, const std::string& id, Json&) {
         // An object where a list is expected. The seeded template leaves action items out, yet
         // the request is refused without asking the model, so the file is read whichever template
         // applies.
         testing::write_file(test.folder(id) / "data" / "all_action_items.json", R"({"description":"Call"})");
       },
       Answer::None, nullptr, "Saved action items could not be read: invalid type: map, expected a sequence", kNothing},
      {"saved action items put in by the chosen template",
       [](auto& test, const std::string& id, Json& args) {
         // The item must reappear as "1. Call the vendor" in the summary. This file is not among
         // the row's changed files, so the command may read it but not rewrite it.
         testing::write_file(test.folder(id) / "data" / "all_action_items.json",
                             R"([{"description":"Call the vendor","action_category":"human_only"}])");
         args["templateId"] = "editable";
       },
       Answer::Given, nullptr, nullptr, with(kSummaryFiles, {"data/meeting-summary-template.json"}), 2, false, true},
      {"another revision shown", [](auto&, const std::string&, Json& args) { args["expectedRevision"] = 0; },
       Answer::None, nullptr, std::string(workstream::kSummaryOrNamesChanged), kNothing},
      {"a to-do added meanwhile", nullptr, Answer::Held,
       [](auto& test, const std::string& id) {
         // The row expects this to-do file to be the one change, which shows that the finished
         // model answer was thrown away and not written partly.
         ASSERT_TRUE(todos::save_todos(test.m_store, id, {todos::new_todo_item("t9", "Send the deck")}));
       },
       changed_text, {"data/todos.json"}},
      {"a context file attached meanwhile", nullptr, Answer::Held,
       [](auto& test, const std::string& id) {
         auto record = storage::load_session_metadata(test.m_store, id).value();
         record.context_files.push_back("/tmp/brief.md");
         ASSERT_TRUE(storage::save_session_metadata(test.m_store, record));
       },
       changed_text, {"session.json"}},
      {"a correction note saved meanwhile", nullptr, Answer::Held,
       [](auto& test, const std::string& id) {
         testing::write_file(test.folder(id) / "data" / "user_correction_notes.json",
                             R"([{"original":"budget","corrected":"Budget","reason":"r","example_context":null}])");
       },
       changed_text, {"data/user_correction_notes.json"}},
      {"a template id that is no template",
       [](auto&, const std::string&, Json& args) { args["templateId"] = "nope"; }, Answer::None, nullptr,
       "invalid args `templateId` for command `regenerate_speaker_summary`: data did not match any variant of untagged "
       "enum TemplateId",
       kNothing},
      {"an unknown custom template",
       [](auto&, const std::string&, Json& args) { args["templateId"] = "0b6f1c8e-3f2a-4c5d-9e7f-1a2b3c4d5e6f"; },
       Answer::None, nullptr, "Summary template does not exist", kNothing},
      {"another meeting recording",
       [](auto& test, const std::string&, Json&) {
         // Creating the record and then changing its run state makes a different meeting the busy
         // one. Nothing in the loop undoes this, so the row has to stay last: a row after it would
         // meet the same refusal.
         ASSERT_TRUE(testing::run(test.m_manager->create_session_record("Standup")));
         ASSERT_TRUE(testing::run(test.m_manager->change_run_state(sessions::RunStateChange::Resume)));
       },
       Answer::None, nullptr, std::string(kRegeneratingWhileBusy), kNothing},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // A new meeting per row, "r0", "r1" and so on, keeps one row's files out of the next. The id
    // also names the held answer and appears in the expected note id, as in "note-r0".
    const std::string id = "r" + std::to_string(i);
    seed(id);
    Json request = args(id);
    if (row.before) row.before(*this, id, request);
    // Events and model calls pile up over the rows, so both are noted here and later compared as
    // differences.
    const std::size_t calls = model_calls();
    const std::size_t events = produced().size();
    Json reply = {{"contains", kMarker}, {"text", model_answer()}};
    if (row.answer == Answer::Held) reply["hold"] = id;
    // Scripted even where no call is expected, so a request that slips through can be answered and
    // then shows in the call count.
    testing::script_replies(m_model, Json::array({reply}));
    // Has to follow the row's preparation and precede the command; otherwise the preparation's own
    // writes would be reported as the command's.
    const auto before = marks(id);

    // Starts the command without waiting for it, which is what leaves room to change the meeting
    // while the model holds its answer.
    auto pending = m_harness.invoke("regenerate_speaker_summary", request);
    if (row.meanwhile) {
      // Once the model has been asked, the command has already taken in the meeting. A change made
      // earlier could simply become part of the request and would not test the check made before
      // publishing.
      ASSERT_TRUE(testing::wait_until([&] { return model_calls() > calls; }, kRunLimit));
      row.meanwhile(*this, id);
      testing::release_held_answers(m_model, id);
    }
    auto answer = pending.wait(kRunLimit);
    // Two layers are checked: first that an answer arrived within the limit, then, through ok,
    // whether the command accepted or refused.
    ASSERT_TRUE(answer) << answer.error().message;
    // Stands before the split into refused and answered rows, so both kinds are held to their
    // exact set of changed files.
    EXPECT_EQ(changed(before, marks(id)), row.files);
    if (!row.refusal.is_null()) {
      ASSERT_FALSE(answer->ok) << answer->value.dump();
      EXPECT_EQ(answer->value, row.refusal) << answer->value.dump();
      EXPECT_EQ(produced().size(), events);
      // A Held row is refused too, but only after the model was asked, so its call count is left
      // alone.
      if (row.answer == Answer::None) {
        EXPECT_EQ(model_calls(), calls);
      }
      continue;
    }
    ASSERT_TRUE(answer->ok) << answer->error_text();
    const Json& notes = answer->value["notes"];
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["id"], "note-" + id);
    // Equal times and the unedited mark show a note made anew, not an edit of the former one.
    EXPECT_EQ(notes[0]["createdAt"], notes[0]["updatedAt"]);
    EXPECT_EQ(notes[0]["isEdited"], false);
    const std::string summary_md = testing::read_file(folder(id) / "summary.md");
    EXPECT_EQ(notes[0]["content"], summary_md);
    const bool saved_item = fs::exists(folder(id) / "data" / "all_action_items.json");
    // The reference tag has become "Ann". Row r0 ends right after the decision, with no newline;
    // r1 and r2 chose a template with action items but have none saved, so they end in "- None.";
    // r8 lists its saved item.
    EXPECT_EQ(summary_md, "## Decisions\n- Ann agreed to ship the budget on Friday." +
                              std::string(!row.action_items ? ""
                                          : saved_item      ? "\n\n## Action Items\n\n1. Call the vendor\n"
                                                            : "\n\n## Action Items\n\n- None.\n"));
    // Writing the summary again is no name edit, so the names stay at revision 1.
    EXPECT_EQ(answer->value["snapshot"]["revision"], 1);
    EXPECT_TRUE(answer->value["snapshot"]["summaryPreview"].is_null());
    EXPECT_EQ(answer->value["snapshot"]["notes"], notes);
    ASSERT_EQ(answer->value["citations"].size(), 1u);
    // The model cited "U001" and the answer gives the transcript's own line id, "l1".
    EXPECT_EQ(answer->value["citations"][0]["lineIds"], Json::array({"l1"}));
    const auto all = produced();
    // Exactly one event per answered request; a second one or none fails here, before back() is
    // read.
    ASSERT_EQ(all.size(), events + 1);
    EXPECT_EQ(all.back()["sessionId"], id);
    EXPECT_EQ(all.back()["notes"], notes);
    EXPECT_EQ(all.back()["citations"], answer->value["citations"]);
    EXPECT_EQ(document_revision(*this, id), row.document_revision);
    const auto held = testing::run(m_manager->active_notes());
    if (row.open) {
      ASSERT_EQ(held.size(), 1u);
      EXPECT_EQ(held[0]["content"], summary_md);
      EXPECT_EQ(testing::run(m_manager->active_summary_text()), summary_md);
    } else {
      // Another meeting's copies (or none) stay as they were.
      for (const auto& note : held) EXPECT_NE(note["sessionId"], id);
    }
  }
}

// The list of produced events is empty at the start of this test, so it can be checked for
// emptiness instead of against a count.
TEST_F(SummaryRegenerationCommandTest, GuardsAndAnUnavailableProfileLookupRefuseBeforeAnythingIsWritten) {
  seed("m1");
  // Marked once and compared once at the end, so the comparison covers all three refusals.
  const auto before = marks("m1");
  {
    // Held just for this block. If it lived longer, the next call would be refused for the
    // transition and not for its account.
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    auto held = m_harness.call("regenerate_speaker_summary", args("m1"));
    ASSERT_TRUE(held && !held->ok);
    EXPECT_EQ(held->error_text(), "Recording transition in progress; retry when it completes");
  }
  Json other_account = args("m1");
  other_account["expectedUserId"] = 7;
  auto refused = m_harness.call("regenerate_speaker_summary", other_account);
  ASSERT_TRUE(refused && !refused->ok);
  EXPECT_EQ(refused->error_text(), "Account changed. Reopen the meeting.");

  // Nothing listens where the key file sends the profile lookup.
  testing::write_file(root / "api_keys.toml",
                      "[opencode]\nbase_url = \"\"\nport = " + std::to_string(testing::free_tcp_port()) +
                          "\nuse_velterand_server = true\nserver_base_url = \"http://127.0.0.1:" +
                          std::to_string(testing::free_tcp_port()) + "\"\nuser_token = \"relay-token\"\n");
  // The rewritten key file counts without a restart of the server. This refusal is an object with
  // a kind and not a text, so the value is compared instead of the error text.
  auto unavailable = m_harness.call("regenerate_speaker_summary", args("m1"));
  ASSERT_TRUE(unavailable) << unavailable.error().message;
  ASSERT_FALSE(unavailable->ok);
  EXPECT_EQ(unavailable->value, Json({{"kind", "profileLookupUnavailable"}}));
  EXPECT_EQ(changed(before, marks("m1")), kNothing);
  EXPECT_TRUE(produced().empty());
}

}  // namespace summary_regeneration_command_test
}  // namespace quorvil::speaker_commands
