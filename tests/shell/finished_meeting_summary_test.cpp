// A recording finished as a person finishes it, with every stage the product's own: the fake
// audio and realtime speech service record two lines, the finish sends the transcript
// through the agent server the program starts to the fake model behind the relay, and the
// meeting ends ready with its summary, citations bound to the lines' own text, its to-do files
// and its three artifacts; a Word document attached during the meeting corrects a name in the
// transcript and summary first; opened in the chat window it shows the summary, its sources
// and the corrected lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "agent/opencode_agent_service.h"
#include "artifacts/artifact_store.h"
#include "core/process.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "summary/summary_citations.h"
#include "support/gtk_host.h"
#include "support/profile_peer.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

constexpr const char* kFirstLine = "Renée ships the budget on Friday 🚀 before the launch.";
constexpr const char* kSecondLine = "Bo writes the launch plan next week.";

// The model's answer to the finished meeting's prompt.
constexpr std::string_view kAnswer = R"(<output_locale>en</output_locale>
<title>Budget and launch plan</title>
<summary>
## Decisions
- [U001] Renée ships the budget on Friday.
- Bo writes the launch plan.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[{"description":"Write the launch plan","task_type":"doc","utterances":["U002"]}],"general":[{"description":"Ship the budget","assignee":"Renée","utterances":["U001"]}]}
```
</todos>
<citations>{"items":[{"bullet":"Renée ships the budget on Friday.","utterances":["U001"]}]}</citations>)";

// The correction model's answer to the transcript and the Word document attached to it.
constexpr std::string_view kCorrectionAnswer =
    "```json\n[{\"original\":\"Bo\",\"corrected\":\"Beau\",\"reason\":\"the team list\",\"vocabulary\":\"name\"}]\n```";

// The realtime service commits the two lines as the audio arrives.
Json committed(const std::string& text) {
  return Json{{"message_type", "committed_transcript_with_timestamps"}, {"text", text}};
}

class FinishedMeetingSummaryTest : public RecordingDesktopTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    set_up_recording_desktop(make_test_audio());
    auto& config = host->states().state<settings::ConfigWrapper>();
    {
      std::lock_guard lock(config.mutex());
      config.locked_config() = realtime_recording_config();
    }

    const Json script = {{"after_audio", Json::array({Json{{"bytes", 16000}, {"frames", Json::array({committed(kFirstLine)})}},
                                                      Json{{"bytes", 48000}, {"frames", Json::array({committed(kSecondLine)})}}})}};
    std::ofstream(dir() / "script.json") << script.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir() / "script.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    realtime.emplace(std::move(*peer));

    Json profile = testing::toolless_relay_profile_json();
    testing::script_peer(model, {{"/api/model-job-profiles",
                                  {{{"json", testing::profile_document_json(
                                                 {{"meeting_summary", profile}, {"transcript_correction", profile}})}}}}});
    // The correction's prompt holds the transcript too: its reply is chosen first.
    testing::script_replies(model, Json::array({{{"contains", "for misspelled names and terms"}, {"text", kCorrectionAnswer}},
                                                {{"contains", "Renée ships the budget"}, {"text", kAnswer}}}));

    auto keys = agent_keys();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
    settings::install_self_check_api_keys(keys);
  }
  void TearDown() override {
    if (host) tear_down_recording_desktop();
  }

  Json eval(const std::string& label, const std::string& script) {
    auto result = host->eval(label, script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }
};

const char* kFinishedChatLines = "return [...document.querySelectorAll('.chat-line:not(.partial)')].map(l => l.textContent);";
const char* kFinishedHeading = "return document.querySelector('.chat h1')?.textContent ?? null;";

// The text of `line` between two UTF-16 offsets.
std::string utf16_slice(const std::string& line, std::uint64_t start, std::uint64_t end) {
  const std::u16string units = core::utf8_to_utf16(line);
  if (start > end || end > units.size()) return "<out of the line>";
  return core::utf16_to_utf8(std::u16string_view(units).substr(start, end - start));
}

TEST_F(FinishedMeetingSummaryTest, AFinishedRecordingEndsReadyWithItsSummaryCitationsToDosAndArtifacts) {
  ASSERT_TRUE(record_from_widget());
  ASSERT_TRUE(host->shows("chatbot", kFinishedChatLines, Json::array({kFirstLine, kSecondLine})));
  const Json meeting = eval("chatbot", "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;");
  ASSERT_TRUE(meeting.is_string()) << meeting.dump();
  const std::string id = meeting.get<std::string>();
  // A Word document attached during the meeting spells the second speaker's name.
  const fs::path team = dir() / "Launch team.docx";
  core::SpawnOptions word;
  word.argv = {"/usr/bin/python3", "-c",
               "import sys, docx\nd = docx.Document()\nd.add_heading('Launch team', level=1)\n"
               "d.add_paragraph('Beau Lambert writes the launch plan.')\nd.save(sys.argv[1])\n",
               team.string()};
  auto made = core::run_process(word, 2min);
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
  auto record = storage::load_session_metadata(root(), id);
  ASSERT_TRUE(record) << record.error().message();
  record->context_files = {team.string()};
  ASSERT_TRUE(storage::save_session_metadata(root(), *record));
  ASSERT_TRUE(host->click("main", ".widget-finish"));
  // The agent server starts and answers within the finish.
  ASSERT_TRUE(host->shows("chatbot", kFinishedHeading, "Meeting ready", 240s));

  const fs::path folder = account_folder(7) / id;
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Ready);
  EXPECT_EQ(storage::load_session_metadata(root(), id)->name, "Budget and launch plan");
  const std::string summary = testing::read_file(folder / "summary.md");
  EXPECT_NE(summary.find("Renée ships the budget on Friday."), std::string::npos) << summary;
  EXPECT_EQ(summary.find("[U00"), std::string::npos) << summary;
  // The transcript was corrected against the attached document before the summary: the
  // summary and transcript.md spell the name as the document does, the stored lines keep
  // what was heard, and the document is recorded as used.
  EXPECT_NE(summary.find("- Beau writes the launch plan.\n"), std::string::npos) << summary;
  const std::string transcript_markdown = testing::read_file(folder / "transcript.md");
  EXPECT_NE(transcript_markdown.find("Beau writes the launch plan next week."), std::string::npos) << transcript_markdown;
  EXPECT_NE(testing::read_file(folder / "data" / "correction_notes.json").find(R"("corrected": "Beau")"),
            std::string::npos);
  EXPECT_EQ(testing::read_file(folder / "data" / "context_correction.json"), Json::array({team.string()}).dump());
  // The converter's reading is kept with the meeting, and the summary's prompt carries it.
  const auto cached = workstream::read_parsed_context_files(root(), id);
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].source_path, team.string());
  EXPECT_NE(cached[0].quality, workstream::ParsedFileQuality::FilenameOnly);
  std::string prompt;
  for (const auto& asked : testing::last_user_messages(model)) {
    if (asked.find("Renée ships the budget") != std::string::npos && asked.find("for misspelled names and terms") == std::string::npos) {
      prompt = asked;
    }
  }
  EXPECT_NE(prompt.find("\n### Launch team.docx\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Beau Lambert writes the launch plan."), std::string::npos) << prompt;

  // Every citation quotes its line's own text at its UTF-16 offsets.
  const auto lines = speaker_evidence::load_speaker_state(root(), id).value().lines;
  ASSERT_EQ(lines.size(), 2u);
  auto citations = summary::load_summary_citations(root(), id);
  ASSERT_TRUE(citations) << citations.error().message();
  ASSERT_FALSE(citations->empty());
  bool bullet_cited = false;
  for (const auto& item : *citations) {
    bullet_cited |= item.bullet_text == "Renée ships the budget on Friday.";
    ASSERT_TRUE(item.passages && !item.passages->empty()) << item.bullet_text;
    for (const auto& passage : *item.passages) {
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.id == passage.line_id; });
      ASSERT_NE(line, lines.end()) << passage.line_id;
      EXPECT_EQ(passage.quote, utf16_slice(line->text, passage.start_utf16, passage.end_utf16)) << item.bullet_text;
    }
  }
  EXPECT_TRUE(bullet_cited);

  // The to-do the agent can do, in the list and its Markdown; the one for a person beside it.
  auto todos = todos::read_session_todos(root(), id);
  ASSERT_TRUE(todos) << todos.error().message();
  ASSERT_EQ(todos->size(), 1u);
  EXPECT_EQ((*todos)[0].description, "Write the launch plan");
  EXPECT_EQ((*todos)[0].utterances, std::vector<std::string>{lines[1].id});
  EXPECT_NE(testing::read_file(folder / "todos.md").find("Write the launch plan"), std::string::npos);
  const Json human_only = Json::parse(testing::read_file(workstream::all_action_items_path(folder)));
  ASSERT_EQ(human_only.size(), 1u);
  EXPECT_EQ(human_only[0]["description"], "Ship the budget");
  EXPECT_EQ(human_only[0]["action_category"], "human_only");
  EXPECT_EQ(human_only[0]["utterances"], Json::array({lines[0].id}));

  // The transcript artifact, and the summary and to-do list made from it.
  auto listed = artifacts::list_artifacts(storage::account_artifacts_dir());
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->artifacts.size(), 3u);
  std::map<artifacts::ArtifactType, artifacts::Artifact> by_type;
  for (const auto& artifact : listed->artifacts) {
    EXPECT_EQ(artifact.workspace_id, id);
    by_type[artifact.type] = artifact;
  }
  const auto& transcript = by_type.at(artifacts::ArtifactType::Transcript);
  EXPECT_EQ(transcript.payload["lines"].size(), 2u);
  for (auto type : {artifacts::ArtifactType::MeetingSummary, artifacts::ArtifactType::TodoList}) {
    const auto& made = by_type.at(type);
    ASSERT_EQ(made.inputs.size(), 1u);
    EXPECT_EQ(made.inputs[0].artifact_id, transcript.id);
    EXPECT_EQ(made.inputs[0].artifact_version, transcript.version);
    EXPECT_EQ(made.inputs[0].role, "source_transcript");
  }
  EXPECT_EQ(by_type.at(artifacts::ArtifactType::MeetingSummary).payload["summaryMarkdown"], summary);

  // Opened from the list, the meeting shows its summary and the sources of its bullets.
  const std::string row = "[data-testid=session-history-row][data-session-id=\"" + id + "\"]";
  ASSERT_TRUE(host->click("chatbot", row));
  EXPECT_TRUE(host->shows("chatbot", "return [...document.querySelectorAll('.meetings-summary h2')].map(h => h.textContent);",
                          Json::array({"Decisions", "Action Items", "Sources"})));
  // The action items' sources first, then the summary's bullet.
  EXPECT_TRUE(host->shows("chatbot", "return [...document.querySelectorAll('.meetings-citation')].map(c => c.textContent);",
                          Json::array({"Write the launch plan", "Ship the budget @Renée", "Renée ships the budget on Friday."})));
  EXPECT_TRUE(host->shows("chatbot", "return [...document.querySelectorAll('.meetings-line .meetings-text')].map(t => t.textContent);",
                          Json::array({kFirstLine, "Beau writes the launch plan next week."})));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.meetings-context-state')?.textContent ?? null;",
                          "The transcript was corrected with these files."));
  eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "finished-meeting-summary", {".meetings-summary", ".meetings-citation"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::recording
