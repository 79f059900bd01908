// The exact bytes of the meeting's to-dos, chat history, correction notes and frozen summary
// template, and of the account's template catalogue, as they are stored: each written with
// every field set and with everything that may be left out left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "chat/chat_history.h"
#include "support/meeting_fixture.h"
#include "templates/meeting_template.h"
#include "templates/summary_template_store.h"
#include "templates/template_catalogue.h"
#include "todos/todo_item.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::todos {
namespace stored_record_bytes {

namespace fs = std::filesystem;

// The expected texts at the end of the file spell this id and the next one out again instead of
// using the constants, so a change here has to be repeated there.
constexpr std::string_view kWeeklyTemplateId = "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f";
// In the catalogue case this id is the selected one and also the second custom entry, so a writer
// that stored the first entry as selected would be caught.
constexpr std::string_view kBoardTemplateId = "6a1d9c3e-2b4f-4e8a-9c7d-1e2f3a4b5c6d";

// The builders below are free functions that get the fixture by const reference, so they reach its
// storage root and temporary folder through these two public members.
class StoredFolder : public sessions::MeetingStoreTest {
 public:
  storage::StorageRoot store() const { return root(); }
  fs::path temp() const { return dir(); }
};

// The case holds a function and not the finished bytes because gtest evaluates parameters before
// any fixture object exists; the test body calls it with its own fixture, when there is a folder
// to write into.
struct BytesCase {
  std::string name;
  std::string (*bytes)(const StoredFolder&);
  std::string expected;
  // gtest finds this by argument-dependent lookup and prints the case name; without it, a failure
  // would show the raw bytes of the struct.
  friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

// Writes through the real store and reads the file back, so the comparison is with what is on
// disk. The check is an EXPECT because ASSERT returns void and cannot be used in a function that
// returns a string; after a failed write the failure is recorded and the read still follows.
std::string stored_chat(const StoredFolder& folder, const std::vector<chat::ChatMessage>& messages) {
  auto written = chat::write_chat_messages(folder.store(), "m1", messages);
  EXPECT_TRUE(written) << written.error().message();
  return folder.read(folder.data("m1") / "chat.json");
}

// Saving to-dos also writes a Markdown file next to the list; only the JSON half of the pair is
// compared here.
std::string stored_todos(const StoredFolder& folder, const std::vector<IpcTodoItem>& items) {
  auto written = save_todos(folder.store(), "m1", items);
  EXPECT_TRUE(written) << written.error().message();
  return folder.read(folder.data("m1") / "todos.json");
}

// The save call is given the path of the Markdown template, yet the catalogue is read from its own
// file in the same folder. Both paths therefore have to start from the same templates_dir.
std::string stored_catalogue(const StoredFolder& folder, const templates::SummaryTemplates& catalogue) {
  const fs::path templates_dir = folder.temp() / "templates";
  auto written = templates::save_summary_templates(templates_dir / "summary_template.md", catalogue);
  EXPECT_TRUE(written) << written.error().message;
  return folder.read(templates_dir / templates::kTemplateCatalogueFileName);
}

// Stores the template a meeting keeps for itself, in that meeting's data folder and not in the
// account's templates folder used above.
std::string stored_meeting_template(const StoredFolder& folder, const templates::MeetingTemplate& record) {
  auto written = templates::save_meeting_summary_template(folder.store(), "m1", record);
  EXPECT_TRUE(written) << written.error().message;
  return folder.read(folder.data("m1") / templates::kMeetingTemplateFileName);
}

// The result is dereferenced without a check, so pass only an id that custom() accepts, as both
// constants above are.
templates::TemplateId custom_id(std::string_view uuid) { return *templates::TemplateId::custom(uuid); }

// The first message fixes the escaping: quotes and the line break are stored as escapes, while the
// accented letter stays as plain UTF-8. The second has an empty attachment list, which leaves out
// the whole "attachments" key.
std::string chat_with_attachments(const StoredFolder& folder) {
  return stored_chat(folder, {{"user", "Caf\u00e9 \"plan\"\nsecond line", "2026-03-01T10:00:00+00:00",
                               {{"slides.pptx", "/m/slides.pptx"}, {"notes.md", "/m/notes.md"}}},
                              {"assistant", "Done.", "2026-03-01T10:00:05+00:00", {}}});
}

// Empty text and an empty list are treated differently: "content" is still written as "", but
// "attachments" disappears.
std::string chat_without_attachments(const StoredFolder& folder) {
  return stored_chat(folder, {{"user", "", "2026-03-01T10:00:00+00:00", {}}});
}

std::string chat_with_no_messages(const StoredFolder& folder) { return stored_chat(folder, {}); }

// Status, priority and task type are set to values other than their defaults, so a writer that
// ignored the item and wrote defaults would fail. The flag for a new file is true because false
// would not be written at all.
std::string todo_with_every_field(const StoredFolder& folder) {
  IpcTodoItem item;
  item.id = "t1";
  item.description = "Send the deck";
  item.status = TodoStatus::Completed;
  item.priority = TodoPriority::High;
  item.task_type = TaskType::Ppt;
  item.assignee = "Dana";
  item.action_item_notes = "before Friday";
  item.action_item_topic = "Launch";
  item.target_files = std::vector<std::string>{"/m/deck.pptx", "/m/brief.docx"};
  item.creates_new_file = true;
  item.attribution = TodoAttribution::NeedsFile;
  item.group_key = "launch";
  item.spent_hint = "2h";
  item.utterances = {"u1", "u7"};
  item.error = "timed out";
  item.response = "Sent.";
  item.created_at = "2026-03-01T10:00:00+00:00";
  item.completed_at = "2026-03-01T12:00:00+00:00";
  return stored_todos(folder, {item});
}

// Status, priority and task type are not set here but are still stored, as "pending", "medium" and
// "general". The creation time is set because the reader refuses an item without it.
std::string todos_with_nothing_optional(const StoredFolder& folder) {
  IpcTodoItem bare;
  bare.id = "t2";
  bare.description = "Book the room";
  bare.created_at = "2026-03-01T10:00:00+00:00";
  // Present but empty: the list is kept, unlike an empty list of utterances.
  IpcTodoItem no_targets = bare;
  // The copy keeps the description and creation time of the bare item, which is why both appear a
  // second time in the expected text.
  no_targets.id = "t3";
  no_targets.status = TodoStatus::Skipped;
  no_targets.priority = TodoPriority::Low;
  no_targets.task_type = TaskType::Excel;
  no_targets.target_files = std::vector<std::string>{};
  // None is a value of its own and is stored as "none"; an attribution that was never set, as in
  // the bare item, leaves the key out.
  no_targets.attribution = TodoAttribution::None;
  return stored_todos(folder, {bare, no_targets});
}

std::string todos_with_no_items(const StoredFolder& folder) { return stored_todos(folder, {}); }

// Notes are compared as the serializer returns them, with no file in between. The unused parameter
// is there only to fit the function pointer in BytesCase.
std::string notes_with_every_field(const StoredFolder&) {
  using vocabulary::NoteVocabularyKind;
  // One note for each of the three kinds, so that the stored words "term", "name" and "ordinary"
  // are all fixed.
  return vocabulary::serialize_correction_notes({{"cubernetes", "Kubernetes", "product name", "we run cubernetes",
                                                  NoteVocabularyKind::Term},
                                                 {"Jon", "John", "speaker", "Jon said", NoteVocabularyKind::Name},
                                                 {"there", "their", "grammar", "over there", NoteVocabularyKind::Ordinary}}).value();
}

// The helper fills in the reason by itself. The two values it leaves unset are stored in different
// ways: a missing context becomes null, while a missing vocabulary kind drops its key.
std::string notes_with_nothing_optional(const StoredFolder&) {
  return vocabulary::serialize_correction_notes({vocabulary::new_user_spelling_note("vender", "vendor")}).value();
}

std::string notes_with_no_notes(const StoredFolder&) { return vocabulary::serialize_correction_notes({}).value(); }

std::string catalogue_with_custom_templates(const StoredFolder& folder) {
  using templates::TemplateSource;
  // Only the first entry has its last flag set, and only it gets "named_file"; false is left out.
  // The escaped bytes in the third name are one UTF-8 letter and come back unchanged.
  return stored_catalogue(folder, {custom_id(kBoardTemplateId),
                                   {{std::string(kWeeklyTemplateId), "Weekly \"sync\"", TemplateSource::ByTopic, true},
                                    {std::string(kBoardTemplateId), "Board", TemplateSource::Editable, false},
                                    {"9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", "Bl\xc3\xa4nk", TemplateSource::Blank,
                                     false}}});
}

// A built-in selection is stored as its word, "editable", where a custom one has its id. The empty
// list of custom templates is still written as [].
std::string catalogue_with_builtin_only(const StoredFolder& folder) {
  return stored_catalogue(folder, {templates::TemplateId::builtin(templates::BuiltinTemplate::Editable), {}});
}

// The name ends in a byte that is not valid UTF-8. It is stored as the replacement character, so
// such a name does not make the save fail.
std::string meeting_template_of_custom(const StoredFolder& folder) {
  return stored_meeting_template(
      folder, {custom_id(kWeeklyTemplateId), "Weekly \xff", true, "## Topics\n- \"Decisions\"", false});
}

// The two missing values differ: without a custom name the key is left out, but a missing
// structure is written as null. Both flags are always stored, whether true or false.
std::string meeting_template_of_builtin(const StoredFolder& folder) {
  return stored_meeting_template(
      folder, {templates::TemplateId::builtin(templates::BuiltinTemplate::ByTopic), std::nullopt, false, std::nullopt, true});
}

class StoredTodoChatNoteTemplateBytesTest : public StoredFolder, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(StoredTodoChatNoteTemplateBytesTest, AreExactlyAsStored) {
  const auto& c = GetParam();
  EXPECT_EQ(c.bytes(*this), c.expected);
}

// The expected texts are raw strings, so \" and \n in them are two characters each, just as in the
// file. Chat, to-dos and notes are indented by two spaces, while both template records are a
// single line, and none ends with a line break. The case name becomes part of the test name, so it
// has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, StoredTodoChatNoteTemplateBytesTest,
    ::testing::Values(
        BytesCase{"chat_with_attachments", chat_with_attachments, R"([
  {
    "role": "user",
    "content": "Café \"plan\"\nsecond line",
    "createdAt": "2026-03-01T10:00:00+00:00",
    "attachments": [
      {
        "name": "slides.pptx",
        "path": "/m/slides.pptx"
      },
      {
        "name": "notes.md",
        "path": "/m/notes.md"
      }
    ]
  },
  {
    "role": "assistant",
    "content": "Done.",
    "createdAt": "2026-03-01T10:00:05+00:00"
  }
])"},
        BytesCase{"chat_without_attachments", chat_without_attachments, R"([
  {
    "role": "user",
    "content": "",
    "createdAt": "2026-03-01T10:00:00+00:00"
  }
])"},
        BytesCase{"chat_with_no_messages", chat_with_no_messages, R"([])"},
        BytesCase{"todo_with_every_field", todo_with_every_field, R"([
  {
    "id": "t1",
    "description": "Send the deck",
    "status": "completed",
    "priority": "high",
    "taskType": "ppt",
    "assignee": "Dana",
    "actionItemNotes": "before Friday",
    "actionItemTopic": "Launch",
    "targetFiles": [
      "/m/deck.pptx",
      "/m/brief.docx"
    ],
    "createsNewFile": true,
    "attribution": "needs_file",
    "groupKey": "launch",
    "spentHint": "2h",
    "utterances": [
      "u1",
      "u7"
    ],
    "error": "timed out",
    "response": "Sent.",
    "createdAt": "2026-03-01T10:00:00+00:00",
    "completedAt": "2026-03-01T12:00:00+00:00"
  }
])"},
        BytesCase{"todos_with_nothing_optional", todos_with_nothing_optional, R"([
  {
    "id": "t2",
    "description": "Book the room",
    "status": "pending",
    "priority": "medium",
    "taskType": "general",
    "createdAt": "2026-03-01T10:00:00+00:00"
  },
  {
    "id": "t3",
    "description": "Book the room",
    "status": "skipped",
    "priority": "low",
    "taskType": "excel",
    "targetFiles": [],
    "attribution": "none",
    "createdAt": "2026-03-01T10:00:00+00:00"
  }
])"},
        BytesCase{"todos_with_no_items", todos_with_no_items, R"([])"},
        BytesCase{"notes_with_every_field", notes_with_every_field, R"([
  {
    "original": "cubernetes",
    "corrected": "Kubernetes",
    "reason": "product name",
    "example_context": "we run cubernetes",
    "vocabulary": "term"
  },
  {
    "original": "Jon",
    "corrected": "John",
    "reason": "speaker",
    "example_context": "Jon said",
    "vocabulary": "name"
  },
  {
    "original": "there",
    "corrected": "their",
    "reason": "grammar",
    "example_context": "over there",
    "vocabulary": "ordinary"
  }
])"},
        BytesCase{"notes_with_nothing_optional", notes_with_nothing_optional, R"([
  {
    "original": "vender",
    "corrected": "vendor",
    "reason": "User-confirmed meeting spelling",
    "example_context": null
  }
])"},
        BytesCase{"notes_with_no_notes", notes_with_no_notes, R"([])"},
        BytesCase{"catalogue_with_custom_templates", catalogue_with_custom_templates, R"({"selected":"6a1d9c3e-2b4f-4e8a-9c7d-1e2f3a4b5c6d","custom":[{"id":"0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f","name":"Weekly \"sync\"","source":"byTopic","named_file":true},{"id":"6a1d9c3e-2b4f-4e8a-9c7d-1e2f3a4b5c6d","name":"Board","source":"editable"},{"id":"9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","name":"Blänk","source":"blank"}]})"},
        BytesCase{"catalogue_with_builtin_only", catalogue_with_builtin_only, R"({"selected":"editable","custom":[]})"},
        BytesCase{"meeting_template_of_custom", meeting_template_of_custom, R"({"selected":"0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f","custom_name":"Weekly �","topic":true,"structure":"## Topics\n- \"Decisions\"","action_items":false})"},
        BytesCase{"meeting_template_of_builtin", meeting_template_of_builtin, R"({"selected":"byTopic","topic":false,"structure":null,"action_items":true})"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

}  // namespace stored_record_bytes
}  // namespace quorvil::todos
