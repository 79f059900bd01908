// The workstream's pipeline commands through the dispatcher. With the agent server the
// program starts from the key file and model_peer behind it: a pasted transcript becomes a
// meeting with its line, to-dos, summary and artifacts; an audio file fills a meeting or makes
// one; a stored meeting is processed again, and a summary that meets an edited note is
// dropped. Without a server: the arguments, and the failures that come before any model. The
// cases share one server and one model, put back as they started after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/event_bridge.h"
#include "settings/api_keys_config.h"
#include "workstream/process_session.h"
#include "core/ids.h"
#include "core/process.h"
#include "sessions/session_manager.h"
#include "sessions/session_notes.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/pipeline_model.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_store.h"
#include "tools/tool_registry.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::PipelineModel;
// Handed by call() to the harness and reused for the waits in the edited-note case, since a run
// through the agent server takes time. rejection() passes no limit and takes the harness's own,
// because the refusals it reads come from the arguments.
constexpr std::chrono::seconds kPipelineLimit{180};
// Compared word for word with the published line, the stored line and both prompts, so any
// rewording by the commands fails the first case. The to-dos expected there come from the scripted
// model answer, not from this text.
constexpr std::string_view kTranscript = "Ada: The budget goes out on Friday. Bo sends it to Ada and books the venue.";

// Each event straight to the web views, in the order the commands publish them.
class DirectEmitter final : public app::EventEmitter {
 public:
  // Keeps a plain reference, so the shell has to outlive the emitter. Both belong to the fixture's
  // harness.
  explicit DirectEmitter(shell::Shell& shell) : m_shell(shell) {}
  void emit(app::BridgeEvent event) override {
    auto [name, payload] = app::bridge_event_message(event);
    (void)m_shell.emit_all(name, payload);
  }

 private:
  shell::Shell& m_shell;
};

// The speech tool, answering what the test sets and keeping the arguments of every call.
class ScriptedSpeechTool final : public tools::McpTool {
 public:
  const tools::McpToolDefinition& definition() const override { return m_definition; }
  // The body has no co_await, so the lock is taken and released without a suspension in between.
  // The arguments are recorded before the answer is read, so a call scripted to fail is counted as
  // well.
  core::Task<tools::McpToolResult> call(Json arguments) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(arguments));
    co_return m_answer;
  }
  void answer(tools::McpToolResult answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
  }
  // Returns a copy, so a case can walk through the calls without holding the lock. Iterators from
  // two separate calls() belong to different vectors and must not be paired.
  std::vector<Json> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  // The name is the key the audio commands look the tool up by. Without this registration they
  // answer "Tool not found: asr_transcribe".
  tools::McpToolDefinition m_definition{"asr_transcribe", "", Json::object()};
  mutable std::mutex m_mutex;
  tools::McpToolResult m_answer = tools::McpToolResult::ok(Json::object());
  std::vector<Json> m_calls;
};

// Times are milliseconds. The first segment names a speaker and the second leaves the field out,
// which lets one answer check both forms of a stored line. The refusal case copies this and
// removes durationMs to show that the field is required.
const Json kSpeech = {{"transcript", "Hi there. The budget goes out on Friday."},
                      {"segments",
                       {{{"text", "Hi there."}, {"startMs", 1200}, {"endMs", 1900}, {"speaker", "A"}},
                        {{"text", "The budget goes out on Friday."}, {"startMs", 2000}, {"endMs", 2600}}}},
                      {"language", "en"},
                      {"durationMs", 2600}};

class PipelineCommandsTest : public testing::ProgramAgentTest {
 protected:
  // Goes with shared_model() and start_shared_from_key_file() in the cases that need a model. The
  // cases that end before any model do not call either.
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    // The observer writes into m_events, which events() and clear_events() touch from the test's
    // side, so all three take the same mutex.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(event.event, event.payload);
    });
    harness.states().manage(std::make_shared<app::EventEmitterState>(
        app::EventEmitterState{std::make_shared<DirectEmitter>(harness.shell())}));
    // Tools have to be registered before the registry is moved into the managed state below. The
    // scripted answer can still change afterwards, because the fixture and the registry share the
    // same tool object.
    tools::ToolRegistry registry{"test-tools", "1"};
    if (with_speech_tool) registry.register_tool(speech);
    harness.states().manage(std::make_shared<tools::McpServerState>(std::move(registry)));
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
  }
  // Checks that the command itself answered, not that it succeeded: {"success": false, "error":
  // ...} is a normal value here and comes back for the case to compare. With no answer at all it
  // returns null Json after a recorded failure. It uses EXPECT because gtest's ASSERT macros need
  // a function that returns void.
  Json call(const std::string& name, const Json& arguments) {
    auto answer = harness.call(name, arguments, {}, kPipelineLimit);
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return Json();
    EXPECT_TRUE(answer->ok) << answer->error_text();
    return answer->value;
  }
  // The counterpart of call() for arguments that the command refuses outright. The text comes from
  // the harness when there is no answer and from the answer otherwise. If the command accepts the
  // arguments, the expectation fails and prints the value it gave.
  std::string rejection(const std::string& name, const Json& arguments) {
    auto answer = harness.call(name, arguments);
    if (!answer) return answer.error().message;
    EXPECT_FALSE(answer->ok) << answer->value.dump();
    return answer->error_text();
  }

  // The events of these names since the last clear, in order.
  std::vector<std::pair<std::string, Json>> events(std::initializer_list<std::string_view> names) const {
    std::lock_guard lock(m_mutex);
    // The result follows the order of arrival, not the order of `names`, which is what lets the
    // cases check sequences. Passing a name twice would list its events twice.
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& event : m_events) {
      for (auto name : names) {
        if (event.first == name) out.push_back(event);
      }
    }
    return out;
  }
  std::vector<std::string> names(const std::vector<std::pair<std::string, Json>>& events) const {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.first);
    return out;
  }
  // The stage of each log entry, the name of each other event.
  std::vector<std::string> stages(const std::vector<std::pair<std::string, Json>>& events) const {
    std::vector<std::string> out;
    // A log entry without a stage becomes an empty string rather than an exception, so it shows up
    // as a mismatch in the compared list.
    for (const auto& [name, payload] : events) out.push_back(name == "opencode:log" ? payload.value("stage", "") : name);
    return out;
  }
  void clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

  // Meetings lie under the account's part of the sessions root, one folder per id, while the
  // storage functions take the unscoped root. Paths built here are for looking at files directly.
  static fs::path meetings_folder() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value(); }
  static fs::path folder(const std::string& id) { return meetings_folder() / id; }
  static std::vector<std::string> meeting_ids() {
    std::vector<std::string> ids;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception. Directory order is unspecified, so the sort is needed both for comparing two
    // lists and for std::set_difference, which requires sorted ranges.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(meetings_folder(), ec)) ids.push_back(entry.path().filename());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<storage::TranscriptLine> stored_lines(const std::string& id) {
    return speaker_evidence::load_speaker_state(storage::resolve_sessions_root(), id).value().lines;
  }
  static std::vector<todos::IpcTodoItem> stored_todos(const std::string& id) {
    return todos::read_session_todos(storage::resolve_sessions_root(), id).value();
  }
  static std::size_t artifact_count() {
    std::error_code ec;
    const fs::path dir = storage::account_artifacts_dir();
    // The existence check comes first because this directory_iterator takes no error code and
    // would throw on a missing folder. Entries are counted at the top level, without descending
    // into subfolders.
    return fs::exists(dir, ec) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})) : 0;
  }
  // The id must already be in canonical form. The version digit opens the third group: 8 digits, a
  // dash, 4 digits and a dash put it at index 14. The comparison on the left runs first, so the
  // index is read when the form has matched.
  static bool is_v4_uuid(const std::string& id) { return core::canonical_uuid(id) == id && id[14] == '4'; }

  // A stored meeting with one line and one to-do.
  std::string make_meeting(const std::string& id, const std::string& text) {
    const auto root = storage::resolve_sessions_root();
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Meeting " + id;
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    // Creates the meeting's folder and its data folder together, before the record and the
    // transcript are saved.
    fs::create_directories(folder(id) / "data");
    EXPECT_TRUE(storage::save_session_metadata(root, record));
    storage::TranscriptLine line;
    line.id = "l1";
    line.text = text;
    EXPECT_TRUE(storage::save_final_transcript(root, id, {line}));
    return id;
  }

  // Read once, in SetUp, when the registry is built. A change inside a test body comes too late,
  // so a fixture without the tool sets it in its constructor.
  bool with_speech_tool = true;
  std::shared_ptr<ScriptedSpeechTool> speech = std::make_shared<ScriptedSpeechTool>();

 private:
  // Mutable because events() is const and still has to lock.
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;

 protected:
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

TEST_F(PipelineCommandsTest, APastedTranscriptBecomesAMeetingWithItsToDosAndSummary) {
  PipelineModel model(shared_model());
  ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  // The first text answers the request for tasks and the second the request for a summary. A later
  // answer() call replaces both, as the end of this case does.
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);

  const Json answer = call("submit_transcript", {{"params", {{"text", kTranscript}, {"sessionName", "Budget review"}}}});
  ASSERT_TRUE(answer.contains("data")) << answer.dump();
  const std::string id = answer["data"].value("sessionId", "");
  // Compared as text rather than as Json, which also pins how numbers are written: 2 and 2.0 are
  // equal as Json values but dump differently. The id is fresh in each run, so it is spliced in
  // from the answer.
  EXPECT_EQ(answer.dump(), Json::parse(R"({"success":true,"data":{"sessionId":")" + id +
                                       R"(","stage":"ready","tasksFound":2,"tasksExecuted":0,"success":true}})")
                               .dump());
  EXPECT_EQ(storage::load_session_metadata(storage::resolve_sessions_root(), id).value().name, "Budget review");

  // The line, the ready state and the list reach the front end in this order.
  const auto told = events({"transcript:line", "session:state_changed", "todo:list"});
  // An ASSERT, because the checks below index told[0] to told[2] and would read past the end of a
  // shorter list.
  ASSERT_EQ(names(told), (std::vector<std::string>{"transcript:line", "session:state_changed", "todo:list"}));
  EXPECT_EQ(told[0].second["sessionId"], id);
  EXPECT_EQ(told[0].second["text"], kTranscript);
  EXPECT_EQ(told[1].second, (Json{{"sessionId", id}, {"state", "ready"}}));
  ASSERT_EQ(told[2].second.size(), 2u) << told[2].second.dump();

  // The stored line: a fresh id, the text unchanged, at 0, nothing else.
  const Json stored = Json::parse(std::ifstream(folder(id) / "data" / "transcript.json"));
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  EXPECT_TRUE(is_v4_uuid(stored[0]["id"])) << stored.dump();
  EXPECT_EQ(stored[0]["text"], kTranscript);
  EXPECT_EQ(stored[0]["timestamp"], 0);
  // Three fields are id, text and timestamp. An absent speaker or end time must therefore be left
  // out of the file, not written as null.
  EXPECT_EQ(stored[0].size(), 3u) << stored.dump();

  const auto todos = stored_todos(id);
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[0].description, "Send the budget to Ada");
  EXPECT_EQ(todos[1].description, "Book the venue");
  for (const auto& todo : todos) {
    EXPECT_TRUE(is_v4_uuid(todo.id)) << todo.id;
    EXPECT_EQ(todo.status, todos::TodoStatus::Pending);
    EXPECT_EQ(todo.priority, todos::TodoPriority::High);
  }
  // The published list has to equal the stored one, ids included, so the front end can refer to a
  // to-do by the id it was told.
  EXPECT_EQ(told[2].second, todos::todo_items_to_json(todos));
  const std::string summary = testing::read_file(folder(id) / "summary.md");
  EXPECT_NE(summary.find("- The budget goes out on Friday."), std::string::npos) << summary;
  EXPECT_NE(summary.find("Book the venue"), std::string::npos) << summary;
  EXPECT_EQ(artifact_count(), 3u);

  // The model was asked for the tasks, then for the summary with the to-do lines.
  const auto prompts = model.prompts();
  // Returns an iterator to the first matching prompt. Both results point into the one `prompts`
  // copy, so they can be compared with < to show which request came first. Calling model.prompts()
  // again for each search would break that.
  const auto asked = [&prompts](std::string_view part) {
    return std::find_if(prompts.begin(), prompts.end(),
                        [part](const std::string& p) { return p.find(part) != std::string::npos; });
  };
  const auto extraction = asked(testing::kExtractionPromptMark);
  // The search text is both to-do lines joined by a line break, so it matches when the extracted
  // tasks reach the summary prompt side by side and in their original order.
  const auto summarising = asked("- Send the budget to Ada\n- Book the venue");
  ASSERT_NE(extraction, prompts.end());
  ASSERT_NE(summarising, prompts.end());
  EXPECT_LT(extraction, summarising);
  EXPECT_NE(extraction->find(kTranscript), std::string::npos) << *extraction;
  EXPECT_NE(summarising->find(kTranscript), std::string::npos) << *summarising;

  // The array form with null fields; a meeting named by default.
  const Json listed = call("submit_transcript", {{"params", {"Bo books the venue.", nullptr, nullptr}}});
  ASSERT_EQ(listed["success"], true) << listed.dump();
  EXPECT_EQ(storage::load_session_metadata(storage::resolve_sessions_root(), listed["data"].value("sessionId", ""))
                .value()
                .name,
            "Manual Transcript");

  // Without a text nothing is made.
  const auto before = meeting_ids();
  EXPECT_EQ(rejection("submit_transcript", {{"params", {{"sessionName", "Nothing"}}}}),
            "invalid args `params` for command `submit_transcript`: missing field `text`");
  EXPECT_EQ(meeting_ids(), before);

  // An answer without a task array: the meeting stays with its transcript only.
  model.answer("Nothing was agreed.", testing::kSummaryAnswer);
  // Read with call(), not rejection(): the arguments are valid, so the command answers normally
  // and reports the failed extraction in its value.
  EXPECT_EQ(call("submit_transcript", {{"params", {{"text", "We only chatted."}}}}),
            (Json{{"success", false},
                  {"error", "Task extraction failed: Parsing failed: JSON parse error: could not extract task array"}}));
  const auto after = meeting_ids();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  const std::string bare = added[0];
  // The transcript is stored before the tasks are asked for, so it survives the unusable answer.
  // No to-do file and no summary may appear, not even empty ones.
  EXPECT_EQ(stored_lines(bare).size(), 1u);
  EXPECT_FALSE(fs::exists(folder(bare) / "data" / "todos.json"));
  EXPECT_FALSE(fs::exists(folder(bare) / "summary.md"));
}

// Refuses to put a file of this name in place.
class RefusedTranscriptReplacement : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // The store puts a finished transcript in place by a rename, so failing that step stands for a
    // full disk. Other names go through, which keeps the failure to the transcript alone.
    if (to.filename() == "transcript.json") return std::make_error_code(std::errc::no_space_on_device);
    return storage::FileSystemSeam::rename(from, to);
  }
};

// A transcript that cannot be stored leaves no meeting behind; nothing reaches the model.
TEST_F(PipelineCommandsTest, APastedTranscriptThatCannotBeStoredLeavesNoMeeting) {
  const auto before = meeting_ids();
  RefusedTranscriptReplacement refusing;
  // The lambda limits the seam to the command. By the time the folder is listed again, the
  // ordinary file system is back. `refusing` is declared outside so that it outlives the seam that
  // uses it.
  const Json answer = [&] {
    storage::ScopedFileSystemSeam seam(refusing);
    return call("submit_transcript", {{"params", {{"text", "Ada: The budget goes out on Friday."}}}});
  }();
  EXPECT_EQ(answer["success"], false) << answer.dump();
  // Checks the start of the message and leaves the underlying file system text open.
  EXPECT_TRUE(answer.value("error", "").starts_with("Failed to save transcript: ")) << answer.dump();
  EXPECT_EQ(meeting_ids(), before);
  EXPECT_TRUE(events({"transcript:line", "session:state_changed", "todo:list"}).empty());
}

// 16-bit PCM WAV header fields: channels and sample rate of the "fmt " chunk.
std::pair<int, int> wav_format(const fs::path& path) {
  const std::string bytes = testing::read_file(path);
  // 28 bytes are needed because the sample rate ends at byte 27. Offset 12 must hold "fmt ", since
  // the fields below are read at fixed places and would be meaningless after another chunk.
  // Anything else gives {0, 0}, which no expectation here accepts.
  if (bytes.size() < 28 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(12, 4, "fmt ") != 0) return {0, 0};
  // Little-endian, low byte first. For 16000 the bytes are 0x80 and 0x3E: 128 + 62 * 256 = 16000.
  // Without the unsigned cast, 0x80 could turn negative and spoil the upper bits.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
  return {u16(22), u16(24) | u16(26) << 16};
}

std::vector<double> percents(const std::vector<std::pair<std::string, Json>>& progress) {
  std::vector<double> out;
  // Each payload must carry a numeric "percent": operator[] on a const Json does not check for the
  // key. Pass it lists made of "progress" events.
  for (const auto& [name, payload] : progress) out.push_back(payload["percent"].get<double>());
  return out;
}

TEST_F(PipelineCommandsTest, AnAudioFileFillsAMeetingOrMakesOne) {
  PipelineModel model(shared_model());
  ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);
  speech->answer(tools::McpToolResult::ok(kSpeech));
  // A short recording beside a file of the user's that bears the converted file's name.
  const fs::path user = root / "recordings";
  fs::create_directories(user);
  const fs::path mp3 = user / "talk.mp3";
  core::SpawnOptions make;
  // Needs ffmpeg on the PATH and makes a two-second tone. The sound does not matter to the
  // transcript, because the speech tool's answer is scripted; the file is there to be converted.
  make.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
               "sine=frequency=440:duration=2", mp3.string()};
  auto made = core::run_process(make, std::chrono::seconds(60));
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
  // A conversion written beside its source would overwrite this file. Its content is compared
  // again after the run.
  testing::write_file(user / "audio.wav", "the user's own recording");
  const std::string id = make_meeting("2026-03-01_100000", "An older line");

  const Json filled = call("pipeline_process_audio_for_session", {{"params", {{"sessionId", id}, {"audioPath", mp3}}}});
  EXPECT_EQ(filled, (Json{{"success", true},
                          {"data", {{"sessionId", id}, {"stage", "ready"}, {"tasksFound", 2}, {"tasksExecuted", 0},
                                    {"success", true}}}}));
  EXPECT_EQ(testing::read_file(user / "audio.wav"), "the user's own recording");
  const fs::path wav = folder(id) / "audio" / "audio.wav";
  // One channel at 16000 Hz, read from the converted file's own header, in the meeting's folder.
  EXPECT_EQ(wav_format(wav), (std::pair<int, int>{1, 16000}));
  ASSERT_EQ(speech->calls().size(), 1u);
  // The tool is given the converted WAV, not the MP3 the user chose.
  EXPECT_EQ(speech->calls()[0], (Json{{"audioSource", wav.string()}}));

  const auto lines = stored_lines(id);
  // Two lines, not three: the transcript replaces the older line instead of being added to it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Hi there.");
  EXPECT_EQ(lines[0].timestamp, 1200u);
  EXPECT_EQ(lines[0].speaker, "A");
  // The segment's endMs of 1900 is not carried into the stored line; startMs becomes its
  // timestamp.
  EXPECT_EQ(lines[0].end_timestamp, std::nullopt);
  EXPECT_EQ(lines[1].timestamp, 2000u);
  EXPECT_EQ(lines[1].speaker, std::nullopt);
  EXPECT_EQ(stored_todos(id).size(), 2u);
  const auto progress = events({"progress"});
  EXPECT_EQ(percents(progress), (std::vector<double>{10, 30, 50}));
  EXPECT_EQ(progress.back().second, (Json{{"message", "completed"}, {"percent", 50.0}, {"stage", "task_extraction"}}));
  // One transcript:line event for each of the two segments, then the state, then the list.
  EXPECT_EQ(names(events({"transcript:line", "session:state_changed", "todo:list"})),
            (std::vector<std::string>{"transcript:line", "transcript:line", "session:state_changed", "todo:list"}));

  // The same file made into a new meeting: the to-dos answer, and only progress is told.
  clear_events();
  const auto before = meeting_ids();
  const Json fresh = call("pipeline_process_audio", {{"audioPath", mp3}, {"maxConcurrentTasks", 8}, {"autoApply", true}});
  ASSERT_EQ(fresh["success"], true) << fresh.dump();
  const auto after = meeting_ids();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(storage::load_session_metadata(storage::resolve_sessions_root(), added[0]).value().name, "Audio Pipeline");
  // This command answers with the to-do list itself, unlike the one above, which answers with the
  // run's stage and counts.
  EXPECT_EQ(fresh["data"], todos::todo_items_to_json(stored_todos(added[0])));
  EXPECT_EQ(fresh["data"].size(), 2u);
  const auto told = events({"progress"});
  // The same steps as before and then 100, which pipeline_process_audio_for_session does not send.
  EXPECT_EQ(percents(told), (std::vector<double>{10, 30, 50, 100}));
  EXPECT_EQ(told.back().second, (Json{{"message", "stage=ready"}, {"percent", 100.0}, {"stage", "artifact_pipeline"}}));
  EXPECT_TRUE(events({"session:state_changed", "todo:list"}).empty());
  EXPECT_EQ(wav_format(folder(added[0]) / "audio" / "audio.wav"), (std::pair<int, int>{1, 16000}));
}

TEST_F(PipelineCommandsTest, TheAudioCommandsRefuseWhatTheyCannotUse) {
  const std::string id = make_meeting("2026-03-01_100000", "An older line");
  struct Case {
    std::string name;
    std::string session_id;
    std::string audio;
    tools::McpToolResult speech_answer;
    std::string error;
  };
  // The file does not exist, which is no obstacle: a WAV path is passed on unchecked by the
  // command, and the scripted tool decides the outcome. The capital extension covers the
  // comparison of letter case.
  const std::string missing_wav = (root / "GONE.WAV").string();
  const auto speaks = tools::McpToolResult::ok(kSpeech);
  Json short_answer = kSpeech;
  short_answer.erase("durationMs");
  // The first three cases end before the speech tool, at the id, the lookup and the conversion.
  // The other four reach it and differ in what it answers: a failure with text, content lacking a
  // field, success without content, and a failure without text, which gets a default message.
  const Case cases[] = {
      {"escaping id", "../x", "a.mp3", speaks, "Invalid path: Invalid session ID"},
      {"unknown meeting", "2020-01-01_000000", "a.mp3", speaks, "Session not found: 2020-01-01_000000"},
      {"missing file", id, (root / "gone.m4a").string(), speaks, "ffmpeg failed to convert audio to wav (non-zero exit)."},
      {"missing wav", id, missing_wav, tools::McpToolResult::failed("no such file: " + missing_wav),
       "ASR failed: no such file: " + missing_wav},
      {"answer without duration", id, missing_wav, tools::McpToolResult::ok(short_answer),
       "ASR failed: Invalid asr_transcribe response: missing field `durationMs`"},
      {"answer without content", id, missing_wav, tools::McpToolResult{true, std::nullopt, std::nullopt},
       "ASR failed: asr_transcribe returned no content"},
      {"failure without text", id, missing_wav, tools::McpToolResult{}, "ASR failed: asr_transcribe failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    speech->answer(c.speech_answer);
    // The array form of the parameters, with the session id first and the audio path second.
    EXPECT_EQ(call("pipeline_process_audio_for_session", {{"params", {c.session_id, c.audio}}}),
              (Json{{"success", false}, {"error", c.error}}));
  }
  // A WAV file, whatever its letter case, goes to the tool as it is, without a conversion.
  for (const auto& call : speech->calls()) EXPECT_EQ(call, (Json{{"audioSource", missing_wav}}));
  // One call from each of the four cases that use missing_wav. A higher number would mean that a
  // refused id or a failed conversion still reached the tool.
  EXPECT_EQ(speech->calls().size(), 4u);
  EXPECT_FALSE(fs::exists(folder(id) / "audio" / "audio.wav"));
  EXPECT_EQ(stored_lines(id)[0].text, "An older line");
  // Where "../x" would land if the id were joined to the meetings folder unchecked.
  EXPECT_FALSE(fs::exists(meetings_folder().parent_path() / "x"));

  // A negative count fails while the arguments are read, before a meeting is made or the file is
  // looked at.
  EXPECT_EQ(rejection("pipeline_process_audio", {{"audioPath", "a.wav"}, {"maxConcurrentTasks", -1}}),
            "invalid args `maxConcurrentTasks` for command `pipeline_process_audio`: invalid value: integer `-1`, "
            "expected u64");
  EXPECT_EQ(rejection("pipeline_process_audio_for_session", {{"params", {{"sessionId", id}}}}),
            "invalid args `params` for command `pipeline_process_audio_for_session`: missing field `audioPath`");
}

class PipelineWithoutSpeechToolTest : public PipelineCommandsTest {
 protected:
  // Done in the constructor because gtest runs it before SetUp, where the flag is read.
  PipelineWithoutSpeechToolTest() { with_speech_tool = false; }
};

TEST_F(PipelineWithoutSpeechToolTest, NoTranscriptIsMadeUp) {
  const std::string id = make_meeting("2026-03-01_100000", "An older line");
  // No such file is created, so the error also shows that the missing tool is what gets reported.
  const std::string wav = (root / "talk.wav").string();
  const Json refused = {{"success", false}, {"error", "ASR failed: Tool not found: asr_transcribe"}};
  EXPECT_EQ(call("pipeline_process_audio_for_session", {{"params", {{"sessionId", id}, {"audioPath", wav}}}}), refused);
  EXPECT_EQ(stored_lines(id)[0].text, "An older line");

  const auto before = meeting_ids();
  EXPECT_EQ(call("pipeline_process_audio", {{"audioPath", wav}, {"maxConcurrentTasks", nullptr}}), refused);
  const auto after = meeting_ids();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  // The new meeting is made before transcription and stays after the failure, with no lines in it.
  // In the run on an existing meeting above, the old line is kept.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(stored_lines(added[0]).empty());
  // Events are not cleared between the two commands, so this list covers both runs. Neither gets
  // as far as 30.
  EXPECT_EQ(percents(events({"progress"})), (std::vector<double>{10, 10}));
}

TEST_F(PipelineCommandsTest, AStoredMeetingIsProcessedAgain) {
  PipelineModel model(shared_model());
  ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);
  const std::string id = make_meeting("2026-03-01_100000", "Bo books the venue for Friday.");
  todos::IpcTodoItem venue;
  venue.id = "t1";
  venue.description = "Book the venue";
  venue.created_at = "2026-03-01T10:00:00Z";
  ASSERT_TRUE(todos::save_todos(storage::resolve_sessions_root(), id, {venue}));

  const Json processed = call("pipeline_process_session", {{"params", {{"sessionId", id}, {"autoExecute", true}}}});
  // One task is found although the scripted extraction answer offers two: a stored meeting is
  // counted by the to-dos it already has. The stages below show a summary request and no
  // extraction. autoExecute leaves tasksExecuted at 0.
  EXPECT_EQ(processed, (Json{{"success", true},
                             {"data", {{"sessionId", id}, {"stage", "ready"}, {"tasksFound", 1}, {"tasksExecuted", 0},
                                       {"success", true}}}}));
  // The log entries of the run, with the application's handle, and then the list.
  const auto told = events({"opencode:log", "todo:list"});
  EXPECT_EQ(stages(told), (std::vector<std::string>{"debug", "summary-prompt", "summary-response", "todo:list"}));
  EXPECT_EQ(told.front().second["sessionId"], id);
  // The entry is published in either mode, but its message is filled in development mode and empty
  // otherwise.
  EXPECT_EQ(told.front().second["message"], settings::dev_mode_cached() ? std::string(kLogStreamActive) : std::string());
  EXPECT_EQ(told.back().second, todos::todo_items_to_json({venue}));
  EXPECT_EQ(stored_todos(id), std::vector<todos::IpcTodoItem>{venue});
  EXPECT_NE(testing::read_file(folder(id) / "summary.md").find("The budget goes out on Friday."), std::string::npos);

  // A note edited while the model holds its answer is kept, and no list follows.
  clear_events();
  // The third argument makes the model hold its summary answer until release("summary"), which
  // opens a gap for the edit.
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer, "summary");
  // Counts the summary prompts instead of looking for one, because the run above has already left
  // its own in the model's list.
  const auto summaries = [&model] {
    const auto prompts = model.prompts();
    return std::count_if(prompts.begin(), prompts.end(), [](const std::string& prompt) {
      return prompt.find(testing::kSummaryPromptMark) != std::string::npos;
    });
  };
  const auto asked_before = summaries();
  // invoke() returns without waiting, so the test can act while the command runs. call() would
  // block here until its time limit, since the model is holding the answer.
  auto pending = harness.invoke("pipeline_process_session", Json{{"params", {id}}});
  // Once the prompt has arrived, the run has passed the point where it read the meeting. An edit
  // made sooner could be taken as the starting state, and then there would be no conflict to find.
  ASSERT_TRUE(testing::wait_until([&] { return summaries() > asked_before; }, kPipelineLimit));
  const auto root_now = storage::resolve_sessions_root();
  // Publishes the note against the state handed to the callback, as an edit of the meeting would,
  // so the pending run finds the meeting changed when it wants to store its own summary.
  auto edited = speaker_evidence::with_consistent_speaker_state(root_now, id, [&id](const auto& state, const auto& pinned) {
    summary::MeetingNote note{"note-" + id, id, "## Mine\n- My own notes", true, "2026-03-01T10:00:00Z",
                              "2026-03-01T10:05:00Z"};
    return sessions::publish_session_notes(pinned, id, {note}, state);
  });
  ASSERT_TRUE(edited) << edited.error().message();
  // Comes after the edit is confirmed as stored. Released earlier, the summary could be written
  // first and the outcome would depend on timing.
  model.release("summary");
  auto answer = pending.wait(kPipelineLimit);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(answer->value, (Json{{"success", false},
                                 {"error", "Meeting changed during summary generation; existing notes were preserved"}}));
  EXPECT_EQ(testing::read_file(folder(id) / "summary.md"), "## Mine\n- My own notes");
  EXPECT_EQ(stages(events({"opencode:log", "todo:list"})),
            (std::vector<std::string>{"debug", "summary-prompt", "summary-response"}));
}

TEST_F(PipelineCommandsTest, AMeetingThatCannotBeProcessedIsStillLogged) {
  const std::string id = make_meeting("2026-03-01_100000", "");
  // Replaces the line made above with an empty transcript, so the meeting exists but has nothing
  // to summarise.
  ASSERT_TRUE(storage::save_final_transcript(storage::resolve_sessions_root(), id, {}));
  struct Case {
    Json params;
    std::string error;
  };
  // The array cases spell out Json::array, because a braced list with a single element can be
  // taken as a copy of that element instead of an array holding it.
  const Case cases[] = {
      {{{"sessionId", id}}, "Transcript is empty; run ASR first"},
      {Json::array({id, nullptr}), "Transcript is empty; run ASR first"},
      {Json::array({"../x"}), "Failed to load transcript: Invalid path: Invalid session ID"},
  };
  for (const auto& c : cases) {
    clear_events();
    EXPECT_EQ(call("pipeline_process_session", {{"params", c.params}}), (Json{{"success", false}, {"error", c.error}}));
    // Each run logs its "debug" entry before loading the transcript, so even the refused id leaves
    // one. No list follows a failure.
    EXPECT_EQ(stages(events({"opencode:log", "todo:list"})), std::vector<std::string>{"debug"}) << c.params.dump();
  }
  // An empty array is refused as an argument, so it is read with rejection(). One element is
  // enough, as ["../x"] above got as far as the run.
  EXPECT_EQ(rejection("pipeline_process_session", {{"params", Json::array()}}),
            "invalid args `params` for command `pipeline_process_session`: invalid length 0, expected struct "
            "PipelineProcessSessionParams with 2 elements");
}

}  // namespace
}  // namespace quorvil::workstream
