// Opening a meeting through the command bridge: the interrupted-run repair, the events, the
// refusals and what a damaged or hostile input does (and does not do) to the files.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "desktop/incognito.h"
#include "detection/calendar_state.h"
#include "host/transition_lock.h"
#include "sealed_case/ui_check_state.h"
#include "support/meeting_fixture.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"
#include "speakers/summary_preview.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"
#include "support/command_harness.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using testing::run;

namespace fs = std::filesystem;
using core::Json;
using enum storage::SessionState;

class MeetingLoadTest : public MeetingStoreTest {
 protected:
  MeetingLoadTest() {
    m_manager = std::make_shared<SessionManager>(root());
    m_harness.states().manage(std::make_shared<SessionManagerState>(SessionManagerState{m_manager}));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(event);
    });
  }

  testing::CommandAnswer load(const std::string& id, Json extra = Json::object()) {
    extra["sessionId"] = id;
    auto answer = m_harness.call("load_session", extra);
    EXPECT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->ok) << answer->error_text();
    return *answer;
  }

  std::vector<shell::EmittedEvent> events(const std::string& name) {
    std::lock_guard lock(m_mutex);
    std::vector<shell::EmittedEvent> found;
    for (const auto& event : m_events) {
      if (event.event == name) found.push_back(event);
    }
    return found;
  }

  static std::string todo(const std::string& id, const std::string& status, bool completed) {
    Json item = {{"id", id}, {"description", "Task " + id}, {"status", status}, {"priority", "medium"},
                 {"taskType", "general"}, {"createdAt", "2026-03-01T10:00:00+00:00"}};
    if (completed) item["completedAt"] = "2026-03-01T10:30:00+00:00";
    return item.dump();
  }

  std::shared_ptr<SessionManager> m_manager;
  std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

TEST_F(MeetingLoadTest, AnInterruptedAgentRunIsRepairedOnLoad) {
  make_meeting("m1", Executing);
  write(data("m1") / "todos.json", "[" + todo("t1", "executing", true) + "," + todo("t2", "executing", false) + "," +
                                       todo("t3", "completed", true) + "," + todo("t4", "failed", false) + "]");
  write(data("m1") / "chat.json", R"([{"role": "user", "content": "do it", "createdAt": "2026-03-01T10:05:00+00:00"}])");

  auto answer = load("m1");
  ASSERT_TRUE(answer.value["success"].get<bool>()) << answer.value.dump();
  const Json& loaded = answer.value["data"];
  EXPECT_EQ(loaded["state"], "ready");
  for (const auto& item : loaded["todos"]) {
    if (item["id"] == "t1" || item["id"] == "t2") {
      EXPECT_EQ(item["status"], "pending");
      EXPECT_FALSE(item.contains("completedAt")) << item.dump();
    }
  }
  ASSERT_EQ(loaded["chatMessages"].size(), 2u);
  const Json& marker = loaded["chatMessages"][1];
  EXPECT_EQ(marker["role"], "assistant");
  EXPECT_EQ(marker["content"], R"([[run_interrupted]]{"failed":1,"succeeded":1})");
  EXPECT_FALSE(loaded.contains("chatError"));
  EXPECT_FALSE(marker.contains("attachments"));

  // Everything the repair changed is on disk.
  auto stored = load_session_metadata(root(), "m1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, Ready);
  EXPECT_NE(stored->updated_at, "2026-03-01T11:00:00+00:00");
  auto todos_file = Json::parse(read(data("m1") / "todos.json"));
  EXPECT_EQ(todos_file[0]["status"], "pending");
  EXPECT_FALSE(todos_file[0].contains("completedAt"));
  EXPECT_EQ(todos_file[2]["completedAt"], "2026-03-01T10:30:00+00:00");
  EXPECT_NE(read(folder("m1") / "todos.md").find("- [ ] Task t1  (priority: medium)"), std::string::npos);
  auto chat_file = Json::parse(read(data("m1") / "chat.json"));
  ASSERT_EQ(chat_file.size(), 2u);
  EXPECT_EQ(chat_file[1]["content"], marker["content"]);

  // A second load finds nothing to repair.
  auto again = load("m1");
  EXPECT_EQ(again.value["data"]["chatMessages"].size(), 2u);

  // The manager holds the loaded meeting.
  EXPECT_EQ(run(m_manager->current_session_id()), std::optional<std::string>("m1"));
  EXPECT_EQ(run(m_manager->current_session_state()), Idle);
  EXPECT_EQ(run(m_manager->active_todos()).size(), 4u);
}

TEST_F(MeetingLoadTest, AReadyMeetingIsReadWithoutAnyWrite) {
  make_meeting("m1", Ready);
  std::string todos = "[" + todo("t1", "completed", true) + "]";
  write(data("m1") / "todos.json", todos);
  write(folder("m1") / "summary.md", "## Summary\nWe agreed.");
  auto before = fs::last_write_time(folder("m1") / "session.json");

  auto answer = load("m1");
  const Json& loaded = answer.value["data"];
  EXPECT_EQ(loaded["state"], "ready");
  EXPECT_EQ(loaded["chatMessages"], Json::array());
  EXPECT_EQ(loaded["editedFiles"], Json::array());
  EXPECT_FALSE(loaded.contains("summaryPreview"));
  EXPECT_EQ(read(data("m1") / "todos.json"), todos);
  EXPECT_FALSE(fs::exists(data("m1") / "chat.json"));
  EXPECT_FALSE(fs::exists(folder("m1") / "todos.md"));
  EXPECT_EQ(fs::last_write_time(folder("m1") / "session.json"), before);

  // summary.md without notes: one note made from it, dated by the file, not stored.
  ASSERT_EQ(loaded["notes"].size(), 1u);
  EXPECT_EQ(loaded["notes"][0]["id"], "note-m1");
  EXPECT_EQ(loaded["notes"][0]["content"], "## Summary\nWe agreed.");
  EXPECT_EQ(loaded["notes"][0]["isEdited"], false);
  EXPECT_EQ(loaded["notes"][0]["createdAt"], loaded["notes"][0]["updatedAt"]);
  EXPECT_FALSE(fs::exists(data("m1") / "notes.json"));

  // The answer's keys come in their fixed order.
  std::vector<std::string> keys;
  for (auto it = loaded.begin(); it != loaded.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "state", "createdAt", "updatedAt", "recordingStartedAt",
                                            "transcript", "todos", "chatMessages", "editedFiles", "notes",
                                            "correctionNotes", "summaryCitations", "contextFiles",
                                            "contextCorrectionApplied"}));
}

TEST_F(MeetingLoadTest, AUiSelfCheckCountsTheLoadsOfItsMeetingOnly) {
  make_meeting("m1", Ready);
  make_meeting("m2", Ready);
  sealed_case::UiCheckState state;
  state.session_id = "m1";
  sealed_case::install_ui_check_state(state);
  load("m2");
  EXPECT_EQ(sealed_case::ui_check_state(), state);
  load("m1");
  load("m1");
  auto after = sealed_case::ui_check_state();
  sealed_case::install_ui_check_state(std::nullopt);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->meeting_loads, 2u);
  EXPECT_TRUE(after->fixture_meeting_loaded);
  EXPECT_TRUE(after->report.reload_command);
}

TEST_F(MeetingLoadTest, TheLoadPublishesStateAndContextFiles) {
  auto record = make_meeting("m1", Ready);
  record.context_files = {"/docs/plan.final.docx", "/docs/.env"};
  record.opencode_session_id = "ses_1";
  ASSERT_TRUE(save_session_metadata(root(), record));
  write_realtime_transcript("m1", {line("l1", "Hello", "voice:2"), line("l2", "Hi", "Ada")});

  auto answer = load("m1");
  const Json& loaded = answer.value["data"];
  EXPECT_EQ(loaded["opencodeSessionId"], "ses_1");
  ASSERT_EQ(loaded["transcript"].size(), 2u);
  EXPECT_EQ(loaded["transcript"][0]["speaker"], "Unknown speaker");
  EXPECT_EQ(loaded["transcript"][1]["speaker"], "Ada");

  auto state = events("session:state_changed");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].payload, Json::parse(R"({"sessionId": "m1", "state": "idle"})"));
  auto files = events("context_files:updated");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].payload.dump(),
            R"({"files":[{"path":"/docs/plan.final.docx","name":"plan.final.docx","extension":"docx"},)"
            R"({"path":"/docs/.env","name":".env","extension":""}]})");
  EXPECT_TRUE(events("error").empty());
  EXPECT_EQ(run(m_manager->agent_session_cache()), (std::map<std::string, std::string>{{"m1", "ses_1"}}));

  // A meeting without an agent session empties the whole cache.
  make_meeting("m2", Ready);
  load("m2");
  EXPECT_TRUE(run(m_manager->agent_session_cache()).empty());
}

TEST_F(MeetingLoadTest, ADamagedChatLeavesTheMarkerAloneAndTheFileAsItWas) {
  make_meeting("m1", Ready);
  write(data("m1") / "todos.json", "[" + todo("t1", "executing", false) + "]");
  const std::string broken = R"([{"role": "user", "content": "hi", "createdAt": "x"}, {"role": "user"}])";
  write(data("m1") / "chat.json", broken);
  write(data("m1") / "edited_files.json", R"([{"id": "e1"}])");

  auto answer = load("m1");
  const Json& loaded = answer.value["data"];
  ASSERT_EQ(loaded["chatMessages"].size(), 1u);
  EXPECT_EQ(loaded["chatMessages"][0]["content"], R"([[run_interrupted]]{"failed":0,"succeeded":0})");
  EXPECT_TRUE(loaded["chatError"].get<std::string>().starts_with("JSON error: ")) << loaded.dump();
  EXPECT_EQ(loaded["editedFiles"], Json::array());
  EXPECT_EQ(read(data("m1") / "chat.json"), broken);
  EXPECT_EQ(read(data("m1") / "edited_files.json"), R"([{"id": "e1"}])");
  EXPECT_EQ(loaded["state"], "ready");
}

TEST_F(MeetingLoadTest, BadInputIsRefusedAndNothingOnDiskChanges) {
  make_meeting("good", Ready);
  fs::create_directories(folder("broken"));
  write(folder("broken") / "session.json", "this is not JSON");
  struct Case {
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"../good", "Storage error: Invalid path: Invalid session ID"},
      {"..", "Storage error: Invalid path: Invalid session ID"},
      {"a\\b", "Storage error: Invalid path: Invalid session ID"},
      {"", "Storage error: Invalid path: Invalid session ID"},
      {"missing", "Storage error: IO error: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto answer = load(c.id);
    EXPECT_EQ(answer.value, Json({{"success", false}, {"error", c.error}})) << c.id;
  }
  auto broken = load("broken");
  EXPECT_FALSE(broken.value["success"].get<bool>());
  EXPECT_TRUE(broken.value["error"].get<std::string>().starts_with("Storage error: JSON error: ")) << broken.value;
  EXPECT_EQ(read(folder("broken") / "session.json"), "this is not JSON");
  EXPECT_FALSE(fs::exists(folder("broken") / "session.json.tmp"));

  auto errors = events("error");
  ASSERT_EQ(errors.size(), cases.size() + 1);
  EXPECT_EQ(errors[0].payload,
            Json({{"code", "ERROR"}, {"message", "Failed to load session: Storage error: Invalid path: Invalid session ID"}}));
  EXPECT_TRUE(events("session:state_changed").empty());
  EXPECT_EQ(run(m_manager->current_session_id()), std::nullopt);
}

TEST_F(MeetingLoadTest, RefusedDuringARecordingTransitionOrARecording) {
  make_meeting("m1", Ready);
  {
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    auto answer = load("m1");
    EXPECT_EQ(answer.value,
              Json({{"success", false}, {"error", "Recording transition in progress; retry when it completes"}}));
  }
  EXPECT_TRUE(m_events.empty());

  ASSERT_TRUE(run(m_manager->change_run_state(RunStateChange::StartInNewMeeting)));
  auto answer = load("m1");
  EXPECT_EQ(answer.value["error"], "State error: Invalid transition from Recording to Idle");
  EXPECT_EQ(run(m_manager->current_session_id()), std::nullopt);
}

TEST_F(MeetingLoadTest, ArgumentsAreCheckedBeforeTheHandlerRuns) {
  auto answer = m_harness.call("load_session", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(),
            "invalid args `sessionId` for command `load_session`: command load_session missing required key sessionId");
}

TEST_F(MeetingLoadTest, ACalendarOpenNeedsItsPendingRequestAndTheSameAccount) {
  make_meeting("m1", Ready);
  auto calendar = std::make_shared<detection::CalendarState>();
  m_harness.states().manage(calendar);
  const std::string scope = storage::account_scope_for_user(kUser);
  auto pend = [&](std::chrono::seconds age) {
    std::lock_guard lock(calendar->mutex);
    calendar->pending_open =
        detection::PendingCalendarOpen{"req-1", "m1", scope, std::chrono::steady_clock::now() - age, false};
  };
  auto error_of = [&](Json args) {
    auto answer = load("m1", std::move(args));
    return answer.value.value("error", std::string("(success)"));
  };

  pend(std::chrono::seconds(0));
  // The request id makes the claim; without the account it was made for it is refused.
  EXPECT_EQ(error_of({{"calendarRequestId", "req-1"}}), "calendar:request_expired");
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}}), "(success)");
  EXPECT_EQ(error_of({{"expectedAccountScope", "u0"}, {"calendarRequestId", "req-1"}}), "calendar:account_changed");
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}, {"calendarRequestId", "req-2"}}), "calendar:request_expired");
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}, {"calendarRequestId", "req-1"}}), "(success)");
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}, {"calendarRequestId", "req-1"}}), "calendar:request_expired");

  pend(std::chrono::seconds(20));
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}, {"calendarRequestId", "req-1"}}), "calendar:request_expired");
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(calendar->mutex);
    calendar->pending_open = detection::PendingCalendarOpen{"req-1", "m1", scope, now, false};
  }
  EXPECT_TRUE(detection::consume_calendar_open(*calendar, "req-1", "m1", scope, now + std::chrono::milliseconds(19900)));

  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(error_of({{"expectedAccountScope", scope}, {"calendarRequestId", "req-1"}}), "calendar:signed_out");
  // Plain opens need no calendar request.
  storage::set_active_account_scope(kUser);
  EXPECT_EQ(error_of({{"expectedAccountScope", nullptr}}), "(success)");
}

TEST_F(MeetingLoadTest, AnInterruptedCaptureIsToldWithTheRightText) {
  make_meeting("audio", Error);
  write_recovery_copy("audio", 3200, {line("l1", "Hello")});
  make_meeting("text", Error);
  write_recovery_copy("text", 0, {line("l1", "Hello")});
  make_meeting("tampered", Error);
  write_recovery_copy("tampered", 3200, {line("l1", "Hello")});
  write(folder("tampered") / "audio" / "0001.wav", storage::recovery_wav_header(3200) + std::string(3202, '\x01'));
  make_meeting("plain", Error);

  for (const auto* id : {"audio", "text", "tampered", "plain"}) load(id);
  auto errors = events("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].payload, Json({{"code", "AUDIO_CAPTURE_INTERRUPTED"},
                                     {"message", std::string(kCaptureInterruptedWithAudio)}}));
  EXPECT_EQ(errors[1].payload, Json({{"code", "AUDIO_CAPTURE_INTERRUPTED"},
                                     {"message", std::string(kCaptureInterruptedWithoutAudio)}}));
  EXPECT_EQ(std::string(kCaptureInterruptedWithAudio),
            "This recording was interrupted. Saved partial audio and any available transcript are on this computer. "
            "The meeting is incomplete.");
}

TEST_F(MeetingLoadTest, NotesAndCitationsComeFromTheirFilesWhenTheyMatchTheSummary) {
  make_meeting("m1", Ready);
  write(folder("m1") / "summary.md", "Summary text");
  write(data("m1") / "notes.json",
        R"({"notes":[{"content":"Summary text","createdAt":"2026-03-01T12:00:00+00:00","id":"note-m1","isEdited":true,)"
        R"("sessionId":"m1","updatedAt":"2026-03-01T12:00:00+00:00","extra":1}],"summary":"Summary text"})");
  write(data("m1") / "summary_citations.json",
        R"({"items":[{"bulletText":"We agreed","lineIds":["l1"],"quotes":["agreed"],"passages":[]}]})");
  write(data("m1") / "user_correction_notes.json", R"([{"original":"Jon","corrected":"John","reason":"r"}])");
  write(data("m1") / "correction_notes.json", R"([{"original":"jon","corrected":"Jonathan","reason":"m"}])");

  const Json loaded = load("m1").value["data"];
  ASSERT_EQ(loaded["notes"].size(), 1u);
  EXPECT_EQ(loaded["notes"][0].dump(),
            R"({"id":"note-m1","sessionId":"m1","content":"Summary text","isEdited":true,)"
            R"("createdAt":"2026-03-01T12:00:00+00:00","updatedAt":"2026-03-01T12:00:00+00:00"})");
  EXPECT_EQ(loaded["summaryCitations"].dump(),
            R"([{"bulletText":"We agreed","lineIds":["l1"],"quotes":["agreed"],"passages":[]}])");
  EXPECT_EQ(loaded["correctionNotes"].dump(),
            R"([{"original":"Jon","corrected":"John","reason":"r","example_context":null},)"
            R"({"original":"Jonathan","corrected":"John","reason":"User-confirmed meeting spelling","example_context":null}])");

  // Notes made for another summary text are not shown; the summary itself becomes the note.
  write(folder("m1") / "summary.md", "Summary text\n");
  const Json reloaded = load("m1").value["data"];
  ASSERT_EQ(reloaded["notes"].size(), 1u);
  EXPECT_EQ(reloaded["notes"][0]["content"], "Summary text\n");
  EXPECT_EQ(reloaded["notes"][0]["isEdited"], false);
}

TEST_F(MeetingLoadTest, ASummaryDocumentShowsItsNotesCitationsAndPreviewWithTheCurrentNames) {
  using storage::SpeakerAssignment;
  make_meeting("m1", Ready);
  const storage::SpeakerIdentity lee{"a1", "speaker_1"};
  storage::TranscriptLine spoken = line("l1", "We agreed.");
  spoken.end_timestamp = 5000;
  spoken.speaker_identity = lee;
  const std::vector<storage::TranscriptLine> lines = {spoken};
  write(data("m1") / "transcript.json", serialize_transcript_lines_pretty(lines).value());
  storage::SpeakerNames names;
  names.revision = 4;
  names.assignments = {SpeakerAssignment{lee, storage::DecisionKind::Manual, "A. Lee", std::nullopt}};
  write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
  const std::string tag = summary::speaker_reference_tag(lee);
  ASSERT_TRUE(summary::create_summary_document(
      root(), "m1", "## Decisions\n- " + tag + " agreed.\n",
      {summary::SummaryCitationItem{tag + " agreed", {"l1"}, {"agreed"}, false, std::nullopt}}, names, lines));

  // The names change after the publication; opening the meeting renders with the new ones.
  names.revision = 5;
  names.assignments[0].name = "Ann Lee";
  write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
  summary::Document source;
  source.body = {summary::LiteralPiece{"Draft by "}, summary::SpeakerPiece{lee, 2, std::nullopt}};
  // The note's stamp is written to the nanosecond.
  const std::string created = Json::parse(testing::read_file(data("m1") / "notes.json"))["notes"][0]["createdAt"];
  const auto created_ms = core::unix_millis(core::parse_rfc3339(created).value());
  auto write_preview = [&](std::int64_t started_at_ms) {
    Json preview = Json::parse(speakers::summary_preview_to_json(speakers::SummaryPreview{
                                   4, false, "m1", "a1", started_at_ms, 0, "refining", "Draft by A. Lee"})
                                   .dump());
    preview["references"] = {{"body", summary::summary_document_to_json(source)["body"]},
                             {"evidence", summary::transcript_evidence_digest(lines)}};
    write(data("m1") / "summary_preview.json", preview.dump());
  };
  // One begun before the note, or in its millisecond, was superseded by it.
  for (const std::int64_t started : {std::int64_t{1000}, created_ms}) {
    write_preview(started);
    const Json superseded = load("m1").value["data"];
    EXPECT_FALSE(superseded.contains("summaryPreview")) << started << ": " << superseded.dump();
    EXPECT_EQ(superseded["notes"][0]["content"], "## Decisions\n- Ann Lee agreed.\n") << started;
  }
  write_preview(created_ms + 1);

  const Json loaded = load("m1").value["data"];
  ASSERT_EQ(loaded["notes"].size(), 1u) << loaded.dump();
  EXPECT_EQ(loaded["notes"][0]["id"], "note-m1");
  EXPECT_EQ(loaded["notes"][0]["content"], "## Decisions\n- Ann Lee agreed.\n");
  EXPECT_EQ(loaded["summaryCitations"].dump(), R"([{"bulletText":"Ann Lee agreed","lineIds":["l1"],"quotes":["agreed"]}])");
  ASSERT_TRUE(loaded.contains("summaryPreview")) << loaded.dump();
  EXPECT_EQ(loaded["summaryPreview"]["content"], "Draft by Ann Lee");
  EXPECT_EQ(loaded["summaryPreview"]["speakerNamesStale"], false);
  EXPECT_EQ(loaded["summaryPreview"]["speakerRevision"], 5);

  // Once the transcript moved on, the preview can no longer be rendered and is shown stale.
  spoken.text = "We agreed again.";
  write(data("m1") / "transcript.json", storage::serialize_transcript_lines_pretty({spoken}).value());
  const Json reloaded = load("m1").value["data"];
  EXPECT_EQ(reloaded["summaryPreview"]["content"], "Draft by A. Lee");
  EXPECT_EQ(reloaded["summaryPreview"]["speakerNamesStale"], true);
  EXPECT_EQ(reloaded["notes"][0]["content"], "## Decisions\n- Ann Lee agreed.\n");
}


// The hand-shake of a meeting opened from another window: request, claim by the chat window's
// load, completion, and the windows the completion hides and brings forward.
class CalendarOpenTest : public MeetingLoadTest {
 protected:
  CalendarOpenTest() {
    m_harness.states().manage(calendar);
    m_harness.states().manage(incognito);
    for (const char* label : {"chatbot", "session-calendar", "settings"}) {
      (void)m_harness.shell().create_window(shell::WindowConfig{.label = label});
    }
  }
  std::string call(const std::string& name, Json args, const std::string& window = "session-calendar") {
    auto answer = m_harness.call(name, std::move(args), {.window_label = window});
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return "(no answer)";
    return answer->ok ? answer->value.dump() : answer->error_text();
  }
  std::string request(const std::string& id, const std::string& session, const std::string& window = "session-calendar",
                      std::optional<std::string> account = std::nullopt) {
    return call("request_open_calendar_session",
                {{"requestId", id}, {"sessionId", session}, {"accountScope", account.value_or(scope)}}, window);
  }
  void age_request(std::chrono::seconds age) {
    std::lock_guard lock(calendar->mutex);
    calendar->pending_open->created = std::chrono::steady_clock::now() - age;
  }
  bool visible(const char* label) { return m_harness.shell().window(label)->visible; }

  std::shared_ptr<detection::CalendarState> calendar = std::make_shared<detection::CalendarState>();
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
  const std::string scope = storage::account_scope_for_user(kUser);
};

TEST_F(CalendarOpenTest, ARequestIsCheckedStoredAnnouncedAndClaimedOnce) {
  make_meeting("m1", Ready);
  EXPECT_EQ(request("r", "m1", "main"), "calendar:invalid_source");
  EXPECT_EQ(request("r", "m1", "session-calendar", "u0"), "calendar:account_changed");
  for (const char* bad : {"", "a/b", "/m1", ".."}) EXPECT_EQ(request("r", bad), "Invalid calendar session") << bad;
  EXPECT_EQ(request(std::string(129, 'r'), "m1"), "Invalid calendar session");
  incognito->active.store(true);
  EXPECT_EQ(request("r", "m1"), "calendar:hidden");
  incognito->active.store(false);
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(request("r", "m1"), "calendar:signed_out");
  storage::set_active_account_scope(kUser);
  EXPECT_TRUE(events("calendar:open-session").empty());

  const std::string id(128, 'r');
  ASSERT_EQ(request(id, "m1"), "null");
  const Json announced = {{"requestId", id}, {"sessionId", "m1"}, {"accountScope", scope}};
  ASSERT_EQ(events("calendar:open-session").size(), 1u);
  EXPECT_EQ(events("calendar:open-session")[0].target, "chatbot");
  EXPECT_EQ(events("calendar:open-session")[0].payload.dump(), announced.dump());
  EXPECT_EQ(call("pending_calendar_session", Json::object(), "chatbot"), announced.dump());
  EXPECT_EQ(request("r2", "m1", "chatbot"), "calendar:busy");

  load("m1", {{"calendarRequestId", id}, {"expectedAccountScope", scope}});
  EXPECT_EQ(call("pending_calendar_session", Json::object(), "chatbot"), "null");
  EXPECT_EQ(request("r2", "m1", "chatbot"), "calendar:busy");
  age_request(std::chrono::seconds(20));
  EXPECT_EQ(request("r2", "m1", "chatbot"), "null");
  age_request(std::chrono::seconds(20));
  EXPECT_EQ(call("pending_calendar_session", Json::object(), "chatbot"), "null");
  EXPECT_EQ(call("cancel_calendar_session_request", {{"requestId", "other"}}), "null");
  EXPECT_EQ(call("cancel_calendar_session_request", {{"requestId", "r2"}}), "null");
  EXPECT_EQ(call("pending_calendar_session", Json::object(), "chatbot"), "null");

  // With no chat window to tell, the request answers the shell's text and stays for a later ask.
  ASSERT_TRUE(m_harness.shell().close_window("chatbot"));
  EXPECT_NE(request("r3", "m1"), "null");
  EXPECT_EQ(Json::parse(call("pending_calendar_session", Json::object()))["requestId"], "r3");
}

TEST_F(CalendarOpenTest, ACompletionTellsTheAskingWindowAndBringsTheChatWindowForward) {
  make_meeting("m1", Ready);
  const auto complete = [&](const std::string& id, Json error = Json()) {
    Json args = {{"requestId", id}};
    if (!error.is_null()) args["error"] = error;
    return call("complete_calendar_session_request", args, "chatbot");
  };
  ASSERT_TRUE(m_harness.shell().show_window("session-calendar"));
  ASSERT_EQ(request("r1", "m1"), "null");
  EXPECT_EQ(complete("unknown"), "null");
  EXPECT_TRUE(events("calendar:open-result").empty());
  age_request(std::chrono::seconds(30));
  EXPECT_EQ(complete("r1"), "null");
  ASSERT_EQ(events("calendar:open-result").size(), 1u);
  EXPECT_EQ(events("calendar:open-result")[0].target, "session-calendar");
  EXPECT_EQ(events("calendar:open-result")[0].payload.dump(), R"({"requestId":"r1","error":null})");
  EXPECT_FALSE(visible("session-calendar"));
  EXPECT_TRUE(visible("chatbot") && m_harness.shell().window("chatbot")->focused);

  // A failed open, and one while incognito mode is on, leave the windows as they are.
  ASSERT_TRUE(m_harness.shell().hide_window("chatbot"));
  ASSERT_TRUE(m_harness.shell().show_window("settings"));
  ASSERT_EQ(request("r2", "m1", "settings"), "null");
  EXPECT_EQ(complete("r2", "Session not found"), "null");
  EXPECT_EQ(events("calendar:open-result")[1].payload.dump(), R"({"requestId":"r2","error":"Session not found"})");
  ASSERT_EQ(request("r3", "m1", "settings"), "null");
  incognito->active.store(true);
  EXPECT_EQ(complete("r3"), "null");
  EXPECT_EQ(events("calendar:open-result").size(), 3u);
  EXPECT_TRUE(visible("settings"));
  EXPECT_FALSE(visible("chatbot"));
  incognito->active.store(false);
  ASSERT_EQ(request("r4", "m1", "settings"), "null");
  EXPECT_EQ(complete("r4"), "null");
  EXPECT_FALSE(visible("settings"));
  EXPECT_TRUE(visible("chatbot"));

  // Signed out: the request goes, nobody hears of it.
  ASSERT_EQ(request("r5", "m1", "chatbot"), "null");
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(complete("r5"), "calendar:signed_out");
  storage::set_active_account_scope(kUser);
  EXPECT_EQ(events("calendar:open-result").size(), 4u);
  EXPECT_EQ(complete("r5"), "null");
}

TEST_F(CalendarOpenTest, TheConnectionSetUpIsTakenOnceByTheCalendarWindow) {
  {
    std::lock_guard lock(calendar->connection_setup_mutex);
    calendar->connection_setup_scope = scope;
  }
  EXPECT_EQ(call("take_calendar_connection_setup", {{"expectedScope", scope}}, "chatbot"), "false");
  EXPECT_EQ(call("take_calendar_connection_setup", {{"expectedScope", "u0"}}), "false");
  EXPECT_EQ(call("take_calendar_connection_setup", {{"expectedScope", scope}}), "true");
  EXPECT_EQ(call("take_calendar_connection_setup", {{"expectedScope", scope}}), "false");
}

}  // namespace
}  // namespace quorvil::sessions
