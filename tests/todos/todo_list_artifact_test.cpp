// The meeting's to-do list artifact: to-do numbers, reading a payload back into items, the
// current artifact among the account's, and publishing the next version with its event.
#include "todos/todo_list_artifact.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "artifacts/artifact_store.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "support/meeting_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::todos {
namespace {

using artifacts::Artifact;
using artifacts::ArtifactType;
using core::Json;

// Accepts "t" or "task-" followed by digits alone. Leading zeros are fine, so t007 is 7. The
// largest 64-bit value is still read, and one more gives no number instead of wrapping round to 0.
TEST(TodoIdNumberTest, TaskAndShortForms) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint64_t>>> cases = {
      {"t007", 7},          {"task-12", 12},   {"task12", std::nullopt},
      {"t-3", std::nullopt}, {"t", std::nullopt}, {"task-", std::nullopt},
      {"x9", std::nullopt}, {"t18446744073709551615", 18446744073709551615ull},
      {"t18446744073709551616", std::nullopt}, {"task-1a", std::nullopt},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(todo_id_number(id), number) << id;
}

// Json::parse throws on malformed text, so the literals passed in must be valid JSON even where
// the payload itself is meant to be unusable.
std::optional<std::vector<IpcTodoItem>> parse(std::string_view text) {
  return parse_todo_list_payload(Json::parse(text));
}

// Callers can tell "no readable list" from "a list with nothing in it": the first is nullopt, the
// second an empty vector.
TEST(TodoListPayloadTest, NoListReadsAsNone) {
  for (const char* text : {R"([])", R"({})", R"({"todos":{}})", R"({"todos":null})"}) {
    EXPECT_EQ(parse(text), std::nullopt) << text;
  }
  EXPECT_EQ(parse(R"({"todos":[]})"), std::vector<IpcTodoItem>{});

  ::testing::internal::CaptureStdout();
  // A list whose entries are all dropped reads as none, not as empty. The number 1 is no object,
  // and the second entry has no description.
  EXPECT_EQ(parse(R"({"todos":[1,{"id":"t1"}]})"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[todos] dropped 2 of 2 to-do(s) a TodoList payload could not be parsed into\n");
}

TEST(TodoListPayloadTest, StrictItemsLoseTargetsOfNewFilesAndOthersAreSalvaged) {
  ::testing::internal::CaptureStdout();
  // Six entries go in. The number used as a description and the bare string cannot be salvaged,
  // which leaves four items and the message "dropped 2 of 6".
  auto items = parse(R"({"todos":[
    {"id":"a","description":"Strict","status":"completed","priority":"low","taskType":"doc","createdAt":"c",
     "targetFiles":["x.docx"],"createsNewFile":true,"response":"done"},
    {"description":"Only text"},
    {"id":"  b ","description":"Typed","taskType":"Code","priority":3,"targetFiles":[5,"deck.pptx"],"status":"done"},
    {"id":"   ","description":"New","taskType":"excel","priority":"high","targetFiles":["a"],"createsNewFile":true},
    {"id":"c","description":5},
    "text"
  ]})");
  // Ends the capture before the ASSERT lines, which could otherwise leave the test with stdout
  // still captured.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  EXPECT_EQ(out, "[todos] dropped 2 of 6 to-do(s) a TodoList payload could not be parsed into\n");

  // The item is valid in every field, but a to-do that creates a new file may not keep target
  // files when read from a payload, so x.docx goes.
  const auto& strict = (*items)[0];
  EXPECT_EQ(strict.status, TodoStatus::Completed);
  EXPECT_EQ(strict.response, "done");
  EXPECT_TRUE(strict.creates_new_file);
  EXPECT_EQ(strict.target_files, std::nullopt);

  // A description alone is enough. The id is generated, 36 characters with a dash at index 8 as in
  // a UUID, and the other fields take their defaults.
  const auto& plain = (*items)[1];
  EXPECT_EQ(plain.id.size(), 36u);
  EXPECT_EQ(plain.id[8], '-');
  EXPECT_EQ(plain.status, TodoStatus::Pending);
  EXPECT_EQ(plain.priority, TodoPriority::Medium);
  EXPECT_EQ(plain.task_type, TaskType::General);
  EXPECT_FALSE(plain.created_at.empty());

  // Each unusable field falls back on its own and the rest of the item is kept. "Code" fails on
  // its capital letter, 3 is no priority name, "done" is no status, and 5 is removed from the
  // files while deck.pptx stays. The id keeps its spaces because it is not blank.
  const auto& typed = (*items)[2];
  EXPECT_EQ(typed.id, "  b ");
  EXPECT_EQ(typed.task_type, TaskType::General);
  EXPECT_EQ(typed.priority, TodoPriority::Medium);
  EXPECT_EQ(typed.status, TodoStatus::Pending);
  EXPECT_EQ(typed.target_files, std::vector<std::string>{"deck.pptx"});

  // An id made only of spaces counts as missing and is replaced. The new-file flag also sets the
  // attribution and removes the files.
  const auto& fresh = (*items)[3];
  EXPECT_EQ(fresh.id.size(), 36u);
  EXPECT_EQ(fresh.task_type, TaskType::Excel);
  EXPECT_EQ(fresh.priority, TodoPriority::High);
  EXPECT_TRUE(fresh.creates_new_file);
  EXPECT_EQ(fresh.attribution, TodoAttribution::NewFile);
  EXPECT_EQ(fresh.target_files, std::nullopt);

  // The same strict item keeps its files when read as the meeting's file.
  auto file = parse_todo_list(
      R"([{"id":"a","description":"d","status":"pending","priority":"low","taskType":"doc","createdAt":"c","targetFiles":["x"],"createsNewFile":true}])");
  EXPECT_EQ((*file)[0].target_files, std::vector<std::string>{"x"});
}

// Runs against the artifact store of the account scope, with a headless shell whose events are
// recorded in order. Tests can therefore check both what was stored and what was announced.
class TodoListArtifactTest : public sessions::MeetingStoreTest {
 protected:
  TodoListArtifactTest() {
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) { m_events.push_back(event); });
  }

  std::filesystem::path artifacts() const { return storage::account_artifacts_dir(); }
  // The handle points at this fixture's shell, so it must not be kept beyond the test.
  host::AppHandle app() { return {&m_shell, nullptr}; }

  // Writes through the store directly, without publish_todo_list_artifact. The System creator and
  // the one input let a later test see what publishing carries over to the next version.
  Artifact make(std::string meeting, ArtifactType type, Json payload) const {
    artifacts::NewArtifact request{.workspace_id = std::move(meeting), .type = type,
                                   .created_by = artifacts::ArtifactCreator::System,
                                   .inputs = {{"artifact-0-0", 1, "source_transcript"}},
                                   .payload = std::move(payload), .metadata = nullptr};
    return artifacts::create_artifact(artifacts(), request).value();
  }

  // The payload has no nextTodoId, so any such number in a published artifact was put there by
  // publishing.
  static Json list_of(std::initializer_list<const char*> ids) {
    Json todos = Json::array();
    for (const char* id : ids) todos.push_back(todo_item_to_json(new_todo_item(id, std::string("do ") + id)));
    return Json::object({{"todos", todos}});
  }

  shell::HeadlessShell m_shell;
  std::vector<shell::EmittedEvent> m_events;
};

TEST_F(TodoListArtifactTest, CurrentIsTheHighestVersionOfTheMeetingsList) {
  EXPECT_EQ(find_current_todo_list_artifact(artifacts(), "m1"), std::nullopt);
  EXPECT_EQ(load_todo_list_artifact(artifacts(), "m1"), std::nullopt);
  // This artifact belongs to another meeting and the next has another type. Neither may be taken
  // for the current list of m1.
  make("m2", ArtifactType::TodoList, list_of({"t1"}));
  make("m1", ArtifactType::MeetingSummary, list_of({"t1"}));
  auto first = make("m1", ArtifactType::TodoList, list_of({"t1"}));
  auto second = make("m1", ArtifactType::TodoList, list_of({"t2"}));
  // Gives both artifacts versions 2 and 3, so they tie at the highest version and the listing has
  // to decide.
  for (auto* artifact : {&first, &second}) {
    for (std::uint32_t version : {2u, 3u}) {
      artifact->version = version;
      ASSERT_TRUE(artifacts::write_artifact_version(artifacts(), *artifact));
    }
  }
  // Two of version 3: the one the listing names last.
  std::string last;
  // The test assumes no listing order. It takes the last matching id from the listing itself and
  // expects the lookup to agree.
  const auto listing = artifacts::list_artifacts(artifacts()).value();
  for (const auto& listed : listing.artifacts) {
    if (listed.workspace_id == "m1" && listed.type == ArtifactType::TodoList) last = listed.id;
  }
  auto current = find_current_todo_list_artifact(artifacts(), "m1");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, last);
  EXPECT_EQ(current->version, 3u);
  // The payload shows which artifact won: the first holds t1, the second t2.
  EXPECT_EQ(load_todo_list_artifact(artifacts(), "m1")->at(0).id, last == first.id ? "t1" : "t2");

  // An artifact exists for m3, but its only entry cannot be read, so loading gives none.
  make("m3", ArtifactType::TodoList, Json::object({{"todos", Json::array({1})}}));
  EXPECT_EQ(load_todo_list_artifact(artifacts(), "m3"), std::nullopt);

  // A folder that cannot be listed holds no current artifact.
  testing::TempDir other;
  testing::write_file(other / "plain", "x");
  EXPECT_EQ(find_current_todo_list_artifact(other / "plain", "m1"), std::nullopt);
}

TEST_F(TodoListArtifactTest, PublishingCreatesThenSupersedesWithTheNextNumber) {
  // The 40 supplied by the caller is not used. There is no earlier artifact and no id in the list,
  // so the number starts at 1.
  auto created = publish_todo_list_artifact("m1", Json::object({{"todos", Json::array()}, {"nextTodoId", 40}}), app(),
                                            "user_add");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->version, 1u);
  EXPECT_EQ(created->created_by, artifacts::ArtifactCreator::Agent);
  EXPECT_EQ(created->workspace_id, "m1");
  EXPECT_EQ(created->payload.dump(), R"({"todos":[],"nextTodoId":1})");
  EXPECT_EQ(created->metadata.dump(), R"({"source":"user_add"})");
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].event, "artifact:created");
  EXPECT_EQ(m_events[0].payload, artifacts::artifact_to_json(*created));
  EXPECT_EQ(artifacts::read_artifact_version(artifacts(), created->id, 1).value(), *created);

  // The stored number and the list's ids: the larger one, never going down.
  const std::vector<std::pair<Json, std::uint64_t>> cases = {
      {5, 8}, {12, 12}, {-3, 8}, {2.5, 8}, {"20", 8},
  };
  // The highest numbered id in the list is task-7, so the ids alone give 8. A stored 5 loses to
  // that and a stored 12 wins. A negative number, a fraction and a string are not usable as stored
  // numbers, so 8 stands.
  for (const auto& [stored, expected] : cases) {
    // Read again in each round, because the round before added two versions: the first goes from 1
    // to 3, the second from 3 to 5.
    auto base = *find_current_todo_list_artifact(artifacts(), "m1");
    base.version += 1;
    // Only the newest version's number counts. The 12 published in the second round has no effect
    // on the third, where -3 is now the stored value.
    base.payload = Json::object({{"todos", Json::array()}, {"nextTodoId", stored}});
    ASSERT_TRUE(artifacts::write_artifact_version(artifacts(), base));
    auto next = publish_todo_list_artifact("m1", list_of({"t3", "task-7", "x9"}), app(), "todo_ops");
    ASSERT_TRUE(next) << stored.dump();
    EXPECT_EQ(next->payload["nextTodoId"], expected) << stored.dump();
    EXPECT_EQ(next->version, base.version + 1);
  }
  // The first publication sent "artifact:created". Later ones send "artifact:updated" with the
  // whole newest artifact as the payload.
  EXPECT_EQ(m_events.back().event, "artifact:updated");
  EXPECT_EQ(m_events.back().payload, artifacts::artifact_to_json(*find_current_todo_list_artifact(artifacts(), "m1")));

  // Neither "alpha" nor a bare "t" carries a number, so counting starts at 1.
  auto other = publish_todo_list_artifact("m2", list_of({"alpha", "t"}), app(), "todo_ops");
  EXPECT_EQ(other->payload["nextTodoId"], 1);
  // A payload that is no object has no place for nextTodoId and is stored unchanged.
  auto text = publish_todo_list_artifact("m3", "not an object", app(), "todo_ops");
  EXPECT_EQ(text->payload, "not an object");
}

TEST_F(TodoListArtifactTest, NextVersionKeepsThePipelinesInputsAndAFailureSendsNothing) {
  auto system = make("m1", ArtifactType::TodoList, list_of({"task-1"}));
  auto next = publish_todo_list_artifact("m1", list_of({"task-1", "task-2"}), app(), "generate_summary");
  // The list made by the system continues under the same id: version 2 names that id as its parent
  // and keeps the inputs. With task-2 as the highest id, the next number is 3.
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, system.id);
  EXPECT_EQ(next->version, 2u);
  EXPECT_EQ(next->parent_id, system.id);
  EXPECT_EQ(next->inputs, system.inputs);
  EXPECT_EQ(next->payload["nextTodoId"], 3);
  EXPECT_EQ(parse_todo_list_payload(next->payload)->size(), 2u);

  // Clears the events of the successful publication, so the final check sees only what the failed
  // one sends.
  m_events.clear();
  std::filesystem::remove_all(artifacts());
  // Puts a plain file where the artifacts folder was, so the next version cannot be written. The
  // result is then nullopt, and no event may announce a version that was not stored.
  testing::write_file(artifacts(), "not a folder");
  EXPECT_EQ(publish_todo_list_artifact("m1", list_of({"task-1"}), app(), "generate_summary"), std::nullopt);
  EXPECT_TRUE(m_events.empty());
}

}  // namespace
}  // namespace quorvil::todos
