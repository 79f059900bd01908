// The model stages of a finish over a scripted summary request: the attempts with their time
// limit, the summary preview of each attempt, the one outcome event, the to-dos and title of
// an answer, the template window and the timing journal; the final review of the screenshots
// kept during the recording; and, with this build's seams and no model credentials, a finish
// that ends ready without a summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "account/token_store.h"
#include "core/doorbell.h"
#include "core/ids.h"
#include "core/join_handle.h"
#include "core/text.h"
#include "diagnostics/diagnostics_log.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/finish_recording.h"
#include "recording/finish_stages.h"
#include "recording/model_stages.h"
#include "settings/settings_state.h"
#include "speakers/summary_preview.h"
#include "storage/session_record.h"
#include "support/product_peer.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "templates/finish_template_window.h"
#include "todos/todo_item.h"
#include "visual/review_results.h"
#include "visual_commands/review_fixture.h"
#include "workstream/unified_run.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// What the summary request does on each call, in order.
struct SummaryScript {
  enum class Step { Answer, Fail, Hang, ChangeNotesThenAnswer };
  std::vector<std::pair<Step, std::string>> steps;
  std::atomic<int> calls{0};
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  // Whether the template choice was closed when the first attempt began.
  std::atomic<bool> locked_at_first_call{false};
  std::function<bool()> locked;
  std::function<core::Task<void>()> change_notes;
  std::vector<core::JoinHandle<SummaryAnswer>> late_work;
  // Set once a hanging request has started its late work.
  std::shared_ptr<core::Latch> hanging = std::make_shared<core::Latch>();
  // Whether a released late request produced its answer (the abandoned attempt, when it is
  // still waiting, may take the answer itself).
  std::atomic<bool> late_answered{false};
};

struct RunningJob {
  std::shared_ptr<SummaryScript> script;
  ~RunningJob() { --script->running; }
};

SummaryAnswer roadmap_answer() {
  SummaryAnswer answer;
  answer.summary_markdown = "## Summary\n\nWe agreed on the roadmap.\n";
  for (std::string text : {"Send the roadmap", "Book the review"}) {
    todos::IpcTodoItem item;
    item.id = core::new_uuid();
    item.description = text;
    item.created_at = "2026-12-18T05:00:00Z";
    answer.todos.push_back(std::move(item));
  }
  answer.suggested_title = "Roadmap review";
  return answer;
}

core::Task<void> wait_for_latch(std::shared_ptr<core::Latch> latch) { co_await latch->wait(); }

// The attempts' clock of a script whose first request hangs: that attempt's time is up once
// it hangs, a later attempt's never before its answer.
workstream::AttemptClock first_attempt_up_when_it_hangs(std::shared_ptr<SummaryScript> script) {
  return [script, never = std::make_shared<core::Latch>()](int attempt, std::chrono::milliseconds) {
    return wait_for_latch(attempt == 1 ? script->hanging : never);
  };
}

core::Task<SummaryAnswer> late_answer(std::shared_ptr<SummaryScript> script) {
  ++script->running;
  RunningJob running{script};
  while (!script->release) co_await core::sleep_for(5ms);
  script->late_answered = true;
  co_return roadmap_answer();
}

core::Task<core::Result<SummaryAnswer>> scripted_summary(std::shared_ptr<SummaryScript> script, int) {
  ++script->running;
  RunningJob running{script};
  const auto index = static_cast<std::size_t>(script->calls++);
  if (index == 0 && script->locked) script->locked_at_first_call = script->locked();
  const auto [step, text] = script->steps.at(index);
  switch (step) {
    case SummaryScript::Step::Fail:
      co_return core::fail(text);
    case SummaryScript::Step::Hang: {
      // The request's work answers once released, long after its limit; the abandoned
      // attempt's wait for it ends at the limit.
      auto work = core::JoinHandle<SummaryAnswer>::spawn(late_answer(script));
      script->late_work.push_back(work);
      script->hanging->set();
      co_await work.wait();
      co_return work.take_value().value_or(SummaryAnswer{});
    }
    case SummaryScript::Step::ChangeNotesThenAnswer:
      co_await script->change_notes();
      co_return roadmap_answer();
    case SummaryScript::Step::Answer:
      break;
  }
  co_return roadmap_answer();
}

core::Task<void> add_user_note(sessions::SessionManager* manager, std::string session_id) {
  summary::MeetingNote note{"user-note", session_id, "My own note", true, "", ""};
  (void)co_await manager->update_session_note(session_id, std::move(note));
}

core::Task<core::Status> models_ready(ModelStageInput) { co_return core::ok(); }

core::Task<core::Result<std::vector<storage::TranscriptLine>>> keep_transcript(ModelStageInput input) {
  co_return *input.transcript;
}

core::Task<core::Result<std::vector<storage::TranscriptLine>>> correct_until_released(
    std::shared_ptr<std::atomic<bool>> entered, ModelStageInput input) {
  entered->store(true);
  for (;;) co_await core::sleep_for(10ms);
  co_return *input.transcript;
}

core::Task<void> no_review(ModelStageInput) { co_return; }

core::Task<core::Result<std::string>> artifacts_made(ModelStageInput, std::vector<todos::IpcTodoItem>, std::string) {
  co_return std::string("documents");
}

core::Task<core::Status> learned(std::shared_ptr<std::atomic<bool>> called, ModelStageInput) {
  called->store(true);
  co_return core::ok();
}

class FinishModelStagesTest : public RecordingTest {
 protected:
  void SetUp() override {
    // The journal keeps the finish's own events only with full diagnostics.
    diagnostics::install_full_diagnostics_source([] { return true; });
    use_realtime_peer();
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
    set_asr(asr);
  }
  void TearDown() override {
    script->release = true;
    EXPECT_TRUE(testing::wait_until([&] { return script->running == 0; }, 60s));
    stop_everything();
    diagnostics::install_full_diagnostics_source([] { return false; });
  }

  // Model seams that answer, with the summary request of `script`.
  void use_model_seams(SummaryAttemptLimits limits = {3, 5s}) {
    auto stages = std::make_shared<FinishStagesState>();
    auto& model = stages->stages.model;
    model.prepare_model_jobs = models_ready;
    model.correct_transcript = keep_transcript;
    model.review_screenshots = no_review;
    model.run_summary_job = [s = script](ModelStageInput, int attempt) { return scripted_summary(s, attempt); };
    model.create_artifacts = artifacts_made;
    model.learn_vocabulary = [called = learning_called](ModelStageInput input) { return learned(called, input); };
    model.summary_limits = limits;
    script->locked = [this] { return saw(std::string(templates::kSummaryTemplateLockedEvent)); };
    harness.states().manage(stages);
    stages_state = stages;
  }

  // A recording with one final line, not yet finished.
  std::string record() {
    const auto from = events().size();
    auto answer = harness.call("start_recording", Json::object(), {}, 120s);
    EXPECT_TRUE(answer && answer->ok && answer->value["success"] == true);
    if (!answer || !answer->ok) return {};
    const std::string id = answer->value["data"]["id"];
    EXPECT_TRUE(testing::wait_until(
        [&] {
          const auto all = events();
          for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].event == "transcript:line" && all[i].payload["isFinal"] == true) return true;
          }
          return false;
        },
        30s));
    return id;
  }
  Json finish() {
    auto answer = harness.call("finish_recording", Json::object(), {}, 180s);
    EXPECT_TRUE(answer && answer->ok);
    return answer && answer->ok ? answer->value : Json();
  }

  fs::path folder(const std::string& id) { return account_folder(7) / id; }

  // The journal of the meeting's finish as "event" or "event:stage" / "event:attempt:success".
  std::vector<std::string> journal(const std::string& id) {
    std::vector<std::string> out;
    std::ifstream in(folder(id) / "data" / "processing-timing" / "diagnostics.jsonl");
    for (std::string text; std::getline(in, text);) {
      auto line = Json::parse(text);
      const auto& payload = line["details"];
      EXPECT_EQ(payload["kind"], "live_finish");
      const auto& details = payload["details"];
      std::string entry = line["event"];
      if (details.contains("stage")) entry += ":" + details["stage"].get<std::string>();
      if (entry == "summary_attempt") {
        EXPECT_TRUE(details["elapsed_ms"].is_number_unsigned());
        entry += ":" + std::to_string(details["attempt"].get<int>()) + ":" + (details["success"] == true ? "ok" : "no");
      }
      if (entry == "processing_finished") entry += details["reached_end"] == true ? ":end" : ":left";
      if (entry == "asr_mode") entry += ":" + details["mode"].get<std::string>();
      if (entry == "model_stages_skipped") entry += ":" + details["reason"].get<std::string>();
      out.push_back(entry);
    }
    return out;
  }
  static std::vector<std::string> stage_pair(const std::string& closed, const std::string& opened) {
    return {"processing_stage_finished:" + closed, "processing_stage_started:" + opened};
  }

  std::vector<std::string> preview_states() {
    std::vector<std::string> out;
    for (const auto& p : payloads("summary:preview")) out.push_back(p["state"]);
    return out;
  }
  std::map<fs::path, std::string> files(const std::string& id) {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder(id))) {
      if (entry.is_regular_file()) out[entry.path()] = testing::read_file(entry.path());
    }
    return out;
  }
  bool template_window_clear() {
    templates::FinishTemplateWindowGuard window;
    return !window->meeting_id && !window->selectable;
  }
  storage::SessionState stored_state(const std::string& id) {
    auto record = storage::load_session_metadata(root(), id);
    return record ? record->state : storage::SessionState::Error;
  }

  std::shared_ptr<SummaryScript> script = std::make_shared<SummaryScript>();
  std::shared_ptr<std::atomic<bool>> learning_called = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FinishStagesState> stages_state;
};

TEST_F(FinishModelStagesTest, AnAttemptThatTimesOutIsFollowedByOneThatAnswers) {
  using Step = SummaryScript::Step;
  script->steps = {{Step::Hang, ""}, {Step::Answer, ""}};
  use_model_seams({3, 3s, first_attempt_up_when_it_hangs(script)});
  const auto id = record();
  ASSERT_FALSE(id.empty());

  const auto answer = finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_EQ(answer["data"]["name"], "Roadmap review");
  EXPECT_EQ(stored_state(id), storage::SessionState::Ready);
  EXPECT_EQ(script->calls, 2);

  std::vector<std::string> expected = {"processing_started"};
  auto add = [&](std::vector<std::string> more) { expected.insert(expected.end(), more.begin(), more.end()); };
  add(stage_pair("setup", "capture_stop_asr_drain_and_audio_archive"));
  add({"asr_mode:Realtime"});
  add(stage_pair("capture_stop_asr_drain_and_audio_archive", "batch_transcription_or_realtime_selection"));
  add(stage_pair("batch_transcription_or_realtime_selection", "transcript_validation_and_agent_setup"));
  add(stage_pair("transcript_validation_and_agent_setup", "pending_screenshot_decisions_and_saves"));
  add(stage_pair("pending_screenshot_decisions_and_saves", "terminology_and_transcript_correction"));
  add(stage_pair("terminology_and_transcript_correction", "screenshot_group_preparation_and_review"));
  add(stage_pair("screenshot_group_preparation_and_review", "summary_tasks_and_citations_including_retries"));
  add({"summary_attempt:1:no", "summary_attempt:2:ok", "first_readable_summary", "final_summary_saved"});
  add(stage_pair("summary_tasks_and_citations_including_retries", "result_merge_persistence_and_ui"));
  add({"processing_stage_finished:result_merge_persistence_and_ui", "processing_finished:end"});
  EXPECT_EQ(journal(id), expected);

  // The template choice closed before the first attempt; the window is clear again.
  EXPECT_TRUE(script->locked_at_first_call);
  EXPECT_EQ(payloads(std::string(templates::kSummaryTemplateLockedEvent)), std::vector<Json>{Json(id)});
  EXPECT_TRUE(template_window_clear());

  // One preview per attempt: the abandoned one failed, the answered one completed.
  const auto previews = payloads("summary:preview");
  ASSERT_EQ(preview_states(), (std::vector<std::string>{"generating", "failed", "generating", "complete"}));
  EXPECT_EQ(previews[0]["attemptId"], previews[1]["attemptId"]);
  EXPECT_EQ(previews[2]["attemptId"], previews[3]["attemptId"]);
  EXPECT_NE(previews[0]["attemptId"], previews[2]["attemptId"]);
  for (const auto& preview : previews) {
    const std::string attempt = preview["attemptId"];
    EXPECT_TRUE(std::regex_match(attempt, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_FALSE(speakers::is_active_summary_attempt(attempt));
    EXPECT_EQ(preview["sessionId"], id);
  }
  EXPECT_EQ(Json::parse(testing::read_file(folder(id) / "data" / "summary_preview.json"))["state"], "complete");

  // The one outcome event, the to-dos, the title, the summary and its note.
  EXPECT_TRUE(payloads("error").empty()) << payloads("error")[0].dump();
  EXPECT_EQ(payloads("error:cleared").size(), 1u);
  const auto lists = payloads("todo:list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 2u);
  auto stored = todos::parse_todo_list(testing::read_file(folder(id) / "data" / "todos.json"));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].description, "Send the roadmap");
  EXPECT_EQ(payloads("session:metadata_updated"),
            std::vector<Json>{Json({{"sessionId", id}, {"title", "Roadmap review"}, {"source", "auto"}})});
  EXPECT_NE(testing::read_file(folder(id) / "summary.md").find("We agreed on the roadmap."), std::string::npos);
  EXPECT_FALSE(payloads("notes:produced").empty());
  EXPECT_TRUE(learning_called->load());

  std::vector<std::pair<double, std::string>> progress;
  for (const auto& p : payloads("pipeline:progress")) progress.emplace_back(p["percent"].get<double>(), p["message"]);
  EXPECT_EQ(progress, (std::vector<std::pair<double, std::string>>{
                          {30, "extracting tasks from transcript"},
                          {30, "Summary attempt 1 of 3 failed: Unified extraction timed out. Trying again (attempt 2 of 3)"},
                          {50, "Tasks extracted, running artifact pipeline"},
                          {100, "pipeline complete: documents"}}));

  // The abandoned request answers late: nothing of the meeting changes.
  const auto before = files(id);
  const auto events_before = events().size();
  script->release = true;
  ASSERT_TRUE(testing::wait_until([&] { return script->running == 0; }, 60s));
  ASSERT_EQ(script->late_work.size(), 1u);
  EXPECT_TRUE(script->late_answered);
  EXPECT_EQ(files(id), before);
  EXPECT_EQ(events().size(), events_before);
}

TEST_F(FinishModelStagesTest, EveryFailedSummaryEndsReadyWithItsOneEvent) {
  using Step = SummaryScript::Step;
  struct Case {
    std::string name;
    std::vector<std::pair<Step, std::string>> steps;
    int calls;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"three failures",
       {{Step::Fail, "network down"}, {Step::Fail, "network down"}, {Step::Fail, "connection reset"}},
       3,
       "SUMMARY_FINALIZATION_FAILED",
       "Summary extraction failed after 3 attempts: Unified extraction failed: connection reset"},
      {"quota", {{Step::Fail, "402: insufficient_user_quota"}}, 1, "INSUFFICIENT_CREDIT",
       "Insufficient credit to generate the meeting summary. Recharge to continue."},
      {"notes changed", {{Step::ChangeNotesThenAnswer, ""}}, 1, "SUMMARY_FINALIZATION_FAILED",
       "Speaker names or notes changed during generation. Generate the summary again."},
  };
  use_model_seams();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script->steps = c.steps;
    script->calls = 0;
    const auto id = record();
    ASSERT_FALSE(id.empty());
    script->change_notes = [m = &manager(), id] { return add_user_note(m, id); };
    const auto from = events().size();

    const auto answer = finish();
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["data"]["state"], "ready");
    EXPECT_EQ(stored_state(id), storage::SessionState::Ready);
    EXPECT_EQ(script->calls, c.calls);

    std::vector<Json> outcome;
    std::vector<std::string> previews;
    const auto all = events();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& e = all[i];
      if (e.event == "error" || e.event == "error:cleared") outcome.push_back(e.payload);
      if (e.event == "summary:preview") previews.push_back(e.payload["state"]);
    }
    EXPECT_EQ(outcome, std::vector<Json>{Json({{"code", c.code}, {"message", c.message}, {"sessionId", id}})});
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back(), "failed");
    EXPECT_EQ(std::count(previews.begin(), previews.end(), "generating"), c.calls);
    // No summary of the answer (a user's note may make its own summary file).
    EXPECT_EQ(testing::read_file(folder(id) / "summary.md").find("We agreed on the roadmap."), std::string::npos);
    const auto journal_lines = journal(id);
    EXPECT_EQ(std::count_if(journal_lines.begin(), journal_lines.end(),
                            [](const std::string& l) { return l.starts_with("summary_attempt:"); }),
              c.calls);
    EXPECT_EQ(journal_lines.back(), "processing_finished:end");
    EXPECT_TRUE(template_window_clear());
  }
}

TEST_F(FinishModelStagesTest, TheScreenshotsKeptDuringTheRecordingAreReviewedByTheFinish) {
  using visual_commands::fixtures::png_of;
  using visual_commands::fixtures::reference_to;
  use_model_seams();
  stages_state->stages.model.review_screenshots = product_model_stage_seams().review_screenshots;
  auto product = testing::start_profile_peer();
  set_keys(keys.asr.elevenlabs.ws_url, product.url(""));
  auto& tokens = *harness.states().state<account::AuthState>().token_store;
  for (const bool signed_in : {true, false}) {
    SCOPED_TRACE(signed_in ? "signed in" : "signed out");
    script->steps = {{SummaryScript::Step::Answer, ""}};
    script->calls = 0;
    testing::reset_peer(product);
    if (signed_in) {
      ASSERT_TRUE(tokens.save("tok-1"));
    } else {
      ASSERT_TRUE(tokens.remove());
    }
    const auto id = record();
    ASSERT_FALSE(id.empty());
    // Two screenshots the screen context kept and one taken by hand.
    const fs::path visual = folder(id) / "data" / "visual-context";
    std::vector<std::string> images;
    for (const std::uint8_t shade : {20, 40, 60}) {
      const std::string png = png_of(64, 48, shade);
      images.push_back(core::sha256_hex(png) + ".png");
      testing::write_file(visual / images.back(), png);
    }
    // Taken as the line was spoken, on the wall clock the live lines are stamped with.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    testing::write_file(visual / "references.json",
                        *visual::serialize_visual_reference({reference_to(images[0], "l1", now - 2000, "hello"),
                                                             reference_to(images[1], "l1", now - 1000, "hello"),
                                                             reference_to(images[2], "manual:1", now - 1500, "")}));
    const std::string verdicts = R"({"reviews":[{"image_file":")" + images[0] +
                                 R"(","relevance":"relevant","duplicate_of":null,"position":null,"reason":"shows it"},{"image_file":")" +
                                 images[1] + R"(","relevance":"irrelevant","duplicate_of":null,"position":null,"reason":"desk"}]})";
    visual_commands::fixtures::script_image_review(
        product, "responses",
        {{{"json", {{"status", "completed"},
                    {"output", {{{"type", "message"}, {"role", "assistant"},
                                 {"content", {{{"type", "output_text"}, {"text", verdicts}}}}}}}}}}});
    const auto updates_before = payloads("visual-context:updated").size();

    const auto answer = finish();
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["data"]["state"], "ready");
    const auto updates = payloads("visual-context:updated");
    EXPECT_EQ(std::vector<Json>(updates.begin() + static_cast<std::ptrdiff_t>(updates_before), updates.end()),
              std::vector<Json>{Json(id)});
    const auto bodies = visual_commands::fixtures::image_review_bodies(product);
    const auto reviews = visual::load_reviews(visual);
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0].image_file, images[0]);
    EXPECT_EQ(reviews[1].image_file, images[1]);
    if (signed_in) {
      ASSERT_EQ(bodies.size(), 1u);
      EXPECT_EQ(bodies[0]["input"][0]["content"].size(), 5u);
      EXPECT_EQ(bodies[0].dump().find(images[2]), std::string::npos);
      EXPECT_EQ(reviews[0].relevance, visual::Relevance::Relevant) << reviews[0].reason;
      EXPECT_EQ(reviews[1].relevance, visual::Relevance::Irrelevant);
      EXPECT_EQ(reviews[0].key.size(), 64u);
    } else {
      EXPECT_TRUE(bodies.empty());
      for (const auto& review : reviews) {
        EXPECT_EQ(review.relevance, visual::Relevance::Failed);
        EXPECT_EQ(review.reason, "Sign in to review screenshots");
        EXPECT_EQ(review.key, "");
      }
    }
  }
}

TEST_F(FinishModelStagesTest, AMeetingTheUserNamedKeepsItsNameWhenTheAnswerSuggestsOne) {
  script->steps = {{SummaryScript::Step::Answer, ""}};
  use_model_seams();
  const auto id = record();
  ASSERT_FALSE(id.empty());
  auto renamed = harness.call("rename_session", {{"sessionId", id}, {"newTitle", "Weekly sync"}}, {}, 30s);
  ASSERT_TRUE(renamed && renamed->ok && renamed->value["success"] == true);

  const auto answer = finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["name"], "Weekly sync");
  for (const auto& update : payloads("session:metadata_updated")) EXPECT_NE(update["source"], "auto");
  EXPECT_EQ(payloads("error:cleared").size(), 1u);
  EXPECT_EQ(payloads("todo:list").size(), 1u);
}

TEST_F(FinishModelStagesTest, AFinishCancelledInTheCorrectionLeavesEveryGuardReleased) {
  use_model_seams();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  stages_state->stages.model.correct_transcript = [entered](ModelStageInput input) {
    return correct_until_released(entered, input);
  };
  const auto id = record();
  ASSERT_FALSE(id.empty());

  auto& states = harness.states();
  auto transition = host::recording_transition_lock().try_acquire();
  ASSERT_TRUE(transition);
  auto finishing = core::JoinHandle<FinishOutcome>::spawn(run_finish_in_memory_scope(
      harness.app(), states.state<sessions::SessionManagerState>(), states.state<capture::AudioPipelineState>(),
      states.state<live_transcription::TranscriptAutosaveState>(), states.state<settings::ConfigWrapper>(),
      std::move(*transition)));
  ASSERT_TRUE(testing::wait_until([&] { return entered->load(); }, 60s));
  EXPECT_FALSE(template_window_clear());
  ASSERT_EQ(preview_states(), std::vector<std::string>{"generating"});
  const std::string attempt = payloads("summary:preview")[0]["attemptId"];
  EXPECT_TRUE(speakers::is_active_summary_attempt(attempt));

  finishing.abort();
  ASSERT_TRUE(testing::wait_until([&] { return finishing.is_finished(); }, 30s));
  EXPECT_EQ(finishing.end(), core::TaskEnd::Aborted);
  EXPECT_TRUE(template_window_clear());
  EXPECT_EQ(preview_states(), (std::vector<std::string>{"generating", "failed"}));
  EXPECT_FALSE(speakers::is_active_summary_attempt(attempt));
  EXPECT_FALSE(host::recording_transition_lock().is_held());
  EXPECT_EQ(script->calls, 0);
  const auto lines = journal(id);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "processing_stage_finished:terminology_and_transcript_correction");
  EXPECT_EQ(lines.back(), "processing_finished:left");
}

// A key file whose agent section gives the summary no way to a model, and why.
struct NoModelCase {
  const char* name;
  bool through_relay;  // routes through the product server, but names no token
  std::string_view reason;
};

class FinishWithoutModelCredentialsTest : public FinishModelStagesTest,
                                          public ::testing::WithParamInterface<NoModelCase> {};

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, FinishWithoutModelCredentialsTest,
    ::testing::Values(NoModelCase{"RelayWithoutToken", true, "Opencode Velterand mode requires [opencode].user_token"},
                      NoModelCase{"NeitherRelayNorKey", false, workstream::kNoModelProvider}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FinishWithoutModelCredentialsTest, TheMeetingEndsReadyWithoutASummary) {
  keys.opencode.use_velterand_server = GetParam().through_relay;
  keys.opencode.user_token.clear();
  keys.opencode.openai_api_key.reset();
  settings::install_self_check_api_keys(keys);
  const auto id = record();
  ASSERT_FALSE(id.empty());
  const auto answer = finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_EQ(stored_state(id), storage::SessionState::Ready);
  const std::string reason(GetParam().reason);
  ASSERT_EQ(payloads("error").size(), 1u);
  EXPECT_EQ(payloads("error")[0], (Json{{"code", "SUMMARY_FINALIZATION_FAILED"},
                                        {"message", std::string(kSummaryNotStartedPrefix) + reason},
                                        {"sessionId", id}}));
  for (const char* event : {"summary:preview", "error:cleared", "meeting:summary-template-locked",
                            "session:metadata_updated"}) {
    EXPECT_FALSE(saw(event)) << event;
  }
  EXPECT_FALSE(fs::exists(folder(id) / "summary.md"));
  EXPECT_TRUE(template_window_clear());
  const auto lines = journal(id);
  const std::vector<std::string> tail = {
      "processing_stage_finished:transcript_validation_and_agent_setup",
      "processing_stage_started:pending_screenshot_decisions_and_saves",
      "model_stages_skipped:" + reason,
      "processing_stage_finished:pending_screenshot_decisions_and_saves",
      "processing_stage_started:result_merge_persistence_and_ui",
      "processing_stage_finished:result_merge_persistence_and_ui",
      "processing_finished:end"};
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail);
}

// Signed in at one server (the speech section's), with the agent section's relay at another:
// the sign-in token never goes to the relay, which is left with its own token or none, and the
// meeting's error says why the summary failed.
struct RelayElsewhereCase {
  const char* name;
  std::string own_token;
  std::string reason;  // of the summary's one error event
};

class FinishWithRelayElsewhereTest : public FinishModelStagesTest,
                                     public ::testing::WithParamInterface<RelayElsewhereCase> {
 protected:
  // The summary request reads its prompt documents before it reaches the relay.
  testing::ScopedEnv prompts{"OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string()};
};

INSTANTIATE_TEST_SUITE_P(
    Relays, FinishWithRelayElsewhereTest,
    ::testing::Values(RelayElsewhereCase{"WithoutATokenOfItsOwn", "",
                                         std::string(kSummaryNotStartedPrefix) +
                                             "Opencode Velterand mode requires [opencode].user_token"},
                      // The relay does not know the key file's token.
                      RelayElsewhereCase{"WithItsOwnToken", "relay-own-token",
                                         "Summary extraction failed after 3 attempts: Unified extraction failed: "
                                         "Invalid configuration: Sign in to Quorvil again to select a model"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Authorization header of each request, "" for a request without one.
std::vector<std::string> authorizations(const std::vector<Json>& requests) {
  std::vector<std::string> found;
  for (const auto& request : requests) {
    std::string value;
    for (const auto& header : request["headers"]) {
      if (core::to_lower_ascii(header[0].get<std::string>()) == "authorization") value = header[1];
    }
    found.push_back(std::move(value));
  }
  return found;
}

TEST_P(FinishWithRelayElsewhereTest, TheSignInTokenStaysWithTheServerThatIssuedIt) {
  auto sign_in = testing::ProductServer::start();
  auto relay = testing::ProductServer::start();
  ASSERT_TRUE(sign_in && relay);
  relay->configure({{"routes",
                     {{"GET /api/model-job-profiles", {{"status", 401}, {"body", R"({"error":"Unknown relay token"})"}}}}}});
  ASSERT_TRUE(account::TokenStore(secrets).save("sign-in-token"));
  harness.states().try_manage(std::make_shared<settings::AuthConfigState>(settings::AuthRuntimeConfig{}));
  keys.asr.elevenlabs.server_base_url = sign_in->base_url();
  keys.opencode.use_velterand_server = true;
  keys.opencode.server_base_url = relay->base_url();
  keys.opencode.user_token = GetParam().own_token;
  keys.opencode.openai_api_key.reset();
  settings::install_self_check_api_keys(keys);

  const auto id = record();
  ASSERT_FALSE(id.empty());
  const auto answer = finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  ASSERT_EQ(payloads("error").size(), 1u) << Json(payloads("error")).dump();
  EXPECT_EQ(payloads("error")[0],
            (Json{{"code", "SUMMARY_FINALIZATION_FAILED"}, {"message", GetParam().reason}, {"sessionId", id}}));

  // The relay sees its own token or nothing; the sign-in server, the token it issued.
  const auto relayed = relay->requests();
  EXPECT_EQ(relayed.empty(), GetParam().own_token.empty()) << Json(relayed).dump();
  for (const std::string& header : authorizations(relayed)) EXPECT_EQ(header, "Bearer " + GetParam().own_token);
  EXPECT_EQ(Json(relayed).dump().find("sign-in-token"), std::string::npos) << Json(relayed).dump();
  for (const std::string& header : authorizations(sign_in->requests())) {
    EXPECT_TRUE(header.empty() || header == "Bearer sign-in-token") << header;
  }
}

}  // namespace
}  // namespace quorvil::recording
