// The fixture of the import tests: a spoken MP3 made at test time with espeak-ng and ffmpeg,
// the fake batch speech service, and scripted model stages (the summary request answers, fails
// or waits for release).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "diagnostics/diagnostics_log.h"
#include "memory/account_memory.h"
#include "recording/finish_stages.h"
#include "storage/session_record.h"
#include "support/batch_stt_peer.h"
#include "support/net_helpers.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"

namespace quorvil::recording_import {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// The summary request of an import: each call answers, fails or waits for release.
struct ImportSummaryScript {
  enum class Step { Answer, Fail, Wait };
  // The text is the error message of a Fail step; Answer and Wait ignore it.
  std::vector<std::pair<Step, std::string>> steps;
  // Atomic, like release, because the test reads and sets them while an import may be running on
  // another thread.
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  bool suggests_title = true;  // false: the meeting keeps the name the import gave it
};

inline workstream::SummaryAnswer import_summary_answer() {
  workstream::SummaryAnswer answer;
  answer.summary_markdown = "## Summary\n\nThe roadmap ships in October.\n";
  todos::IpcTodoItem item;
  item.id = "todo-roadmap";
  item.description = "Ship the roadmap";
  item.created_at = "2026-12-18T05:00:00Z";
  answer.todos.push_back(std::move(item));
  answer.suggested_title = "Roadmap talk";
  return answer;
}

// The script is taken by value, so the coroutine's frame keeps it alive while a Wait step is
// suspended.
inline core::Task<core::Result<workstream::SummaryAnswer>> import_summary_call(std::shared_ptr<ImportSummaryScript> script) {
  const auto index = static_cast<std::size_t>(script->calls++);
  // The last step repeats for further calls: with {Fail, Answer}, call 0 fails and calls 1, 2 and
  // on answer. At least one step is required, because with none size() - 1 wraps round and at(0)
  // throws.
  const auto [step, text] = script->steps.at(std::min(index, script->steps.size() - 1));
  if (step == ImportSummaryScript::Step::Fail) co_return core::fail(text);
  // Polls every 10 ms, and once released goes on to the ordinary answer below.
  if (step == ImportSummaryScript::Step::Wait) {
    while (!script->release) co_await core::sleep_for(10ms);
  }
  auto answer = import_summary_answer();
  if (!script->suggests_title) answer.suggested_title.reset();
  co_return answer;
}

inline core::Task<core::Status> import_models_ready(recording::ModelStageInput) { co_return core::ok(); }
// Passes the lines through unchanged, so what is stored can be compared with the speech service's
// answer. The input must carry a transcript, as it is dereferenced unchecked.
inline core::Task<core::Result<std::vector<storage::TranscriptLine>>> import_keep_lines(recording::ModelStageInput input) {
  co_return *input.transcript;
}
inline core::Task<void> import_no_review(recording::ModelStageInput) { co_return; }
inline core::Task<core::Result<std::string>> import_documents(recording::ModelStageInput, std::vector<todos::IpcTodoItem>, std::string) {
  co_return std::string("documents");
}
// Notes whether learning ran inside a memory scope.
inline core::Task<core::Status> import_learned(std::shared_ptr<std::atomic<bool>> scoped, recording::ModelStageInput) {
  scoped->store(memory::current_memory_job_context() != nullptr);
  co_return core::ok();
}

inline Json blank_answer() { return Json{{"language_code", "en"}, {"text", ""}, {"words", Json::array()}}; }
inline Json answer_of(int status, const Json& json) { return Json{{"status", status}, {"json", json}}; }
// Sends the body as raw text, where answer_of sends JSON, so a case can script a reply that isn't
// valid JSON.
inline Json failure_of(int status, const std::string& body) { return Json{{"status", status}, {"body", body}}; }

class ImportRecordingTest : public recording::RecordingTest {
 protected:
  void SetUp() override {
    // Switched on for the processing journal that journal_stages() reads. The source is set
    // through a free function, not the harness, so TearDown switches it off again.
    diagnostics::install_full_diagnostics_source([] { return true; });
    talk = files.path() / "talk.MP3";
    const auto wav = files.path() / "talk.wav";
    auto spoken = testing::speak_into_wav(wav, "We agreed to ship the roadmap in October.");
    ASSERT_TRUE(spoken) << spoken.error().message;
    // The format is named with -f mp3, so the encoding doesn't depend on the upper-case extension
    // of the output.
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success()) << (encoded ? encoded->err : encoded.error().message);
    use_model_seams();
  }
  void TearDown() override {
    // Both releases come before the join: an import held in a Wait step would otherwise keep its
    // thread, and so the join, from ending. They are given even when the case failed before its
    // own release.
    script->release = true;
    std::ofstream(release_file) << "go";
    if (background.joinable()) background.join();
    stop_everything();
    diagnostics::install_full_diagnostics_source([] { return false; });
  }

  // Called by a case before its import, with the answers it wants. The keys are installed last,
  // once they carry the address of the running peer.
  void use_batch_peer(const Json& answers) {
    fs::create_directories(files.path() / "peer");
    auto peer = testing::BatchSttPeer::start(files.path() / "peer", answers);
    ASSERT_TRUE(peer) << peer.error().message;
    batch.emplace(std::move(*peer));
    keys.asr.elevenlabs.batch_url = batch->url();
    settings::install_self_check_api_keys(keys);
  }
  void use_model_seams() {
    auto stages = std::make_shared<recording::FinishStagesState>();
    auto& model = stages->stages.model;
    model.prepare_model_jobs = import_models_ready;
    model.correct_transcript = import_keep_lines;
    model.review_screenshots = import_no_review;
    // Captures a copy of the shared pointer, not the fixture. The harness belongs to the base
    // class and outlives this class's members, so a stage still held there keeps a valid script.
    // The learning stage does the same with its flag.
    model.run_summary_job = [s = script](recording::ModelStageInput, int) { return import_summary_call(s); };
    model.create_artifacts = import_documents;
    model.learn_vocabulary = [scoped = learned_in_scope](recording::ModelStageInput input) {
      return import_learned(scoped, std::move(input));
    };
    model.summary_limits = {3, 60s};
    harness.states().manage(stages);
  }
  // Returns a null value when the command fails, with the failure already recorded, so callers can
  // go on to look at the errors and the stored state.
  Json import(const fs::path& file, Json extra = Json::object()) {
    extra["filePath"] = file.string();
    auto answer = harness.call("import_recording", extra, {}, 180s);
    EXPECT_TRUE(answer && answer->ok);
    return answer && answer->ok ? answer->value : Json();
  }
  // One background import per case: assigning to a thread that is still joinable ends the program.
  // background_answer is written by that thread and may be read after joining it.
  void import_in_background() {
    background = std::thread([this] { background_answer = import(talk); });
  }
  fs::path folder(const std::string& id) { return account_folder(7) / id; }
  bool run_prepare_new() {
    auto prepared = harness.call("prepare_new_session", Json::object());
    return prepared && prepared->ok && prepared->value["success"] == true;
  }
  Json read_json(const fs::path& path) { return Json::parse(testing::whole_file(path)); }
  storage::SessionState stored_state(const std::string& id) {
    auto record = storage::load_session_metadata(root(), id);
    // A record that can't be loaded also reads as Idle, so a check for Idle alone doesn't prove
    // that the meeting exists.
    return record ? record->state : storage::SessionState::Idle;
  }
  // The stages of the meeting's import journal in the order they were entered.
  std::vector<std::string> journal_stages(const std::string& id) {
    std::vector<std::string> out;
    // A missing journal gives an empty list, not an error. Each line is checked to be of the
    // import's kind, but only the start events add a stage, so a stage entered twice appears
    // twice.
    std::ifstream in(folder(id) / "data" / "processing-timing" / "diagnostics.jsonl");
    for (std::string text; std::getline(in, text);) {
      auto line = Json::parse(text);
      EXPECT_EQ(line["details"]["kind"], "video_or_audio_import");
      if (line["event"] == "processing_stage_started") out.push_back(line["details"]["details"]["stage"]);
    }
    return out;
  }
  std::vector<Json> errors() { return payloads("error"); }

  // Comes before release_file, whose initialiser uses this folder's path.
  testing::TempDir files;
  fs::path talk;
  fs::path release_file = files.path() / "release";
  std::optional<testing::BatchSttPeer> batch;
  std::shared_ptr<ImportSummaryScript> script = std::make_shared<ImportSummaryScript>();
  std::shared_ptr<std::atomic<bool>> learned_in_scope = std::make_shared<std::atomic<bool>>(false);
  std::thread background;
  Json background_answer;
};

}  // namespace quorvil::recording_import
