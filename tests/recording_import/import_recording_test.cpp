// Importing a recording end to end: a spoken MP3 made at test time with espeak-ng and ffmpeg,
// the fake batch speech service, and a scripted summary request. The meeting, its copy of the
// file, the upload, the stored transcript and word list, the progress and the journal; the
// refusals before a meeting exists; transcription failures; a file without speech; and a
// meeting switched away from while the import runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "account/token_store.h"
#include "commands/bridge_messages.h"
#include "core/process.h"
#include "diagnostics/diagnostics_log.h"
#include "host/transition_lock.h"
#include "memory/account_memory.h"
#include "memory/vocabulary_file.h"
#include "recording/credit_preflight.h"
#include "recording/finish_stages.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "support/batch_stt_peer.h"
#include "support/net_helpers.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "recording_import/import_fixture.h"

namespace quorvil::recording_import {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// "  Duration: HH:MM:SS.ss" of ffmpeg's description, in milliseconds.
std::optional<std::uint64_t> ffmpeg_reported_ms(const fs::path& file) {
  // With -i and no output file ffmpeg prints the description to stderr and exits with a failure
  // status, so the status is not checked here, just whether there is a result.
  auto ran = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-i", file.string()}}, 30s);
  if (!ran) return std::nullopt;
  const auto at = ran->err.find("  Duration: ");
  if (at == std::string::npos) return std::nullopt;
  unsigned hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  // All four numbers must be read, so a duration of N/A gives nullopt. The fraction is read as a
  // whole number and taken as hundredths, which fits the two digits ffmpeg prints.
  if (std::sscanf(ran->err.c_str() + at, "  Duration: %u:%u:%u.%u", &hours, &minutes, &seconds, &hundredths) != 4) {
    return std::nullopt;
  }
  // The ull factors widen the sum to 64 bits. For 00:01:02.50 it goes from 1 minute to 62 seconds
  // to 62000 ms, plus 50 * 10, which gives 62500.
  return ((hours * 60ull + minutes) * 60ull + seconds) * 1000ull + hundredths * 10ull;
}

// Walks the successful path with one batch answer and one summary answer, then checks the files,
// the upload and the events. Later tests change one of these inputs and check what differs.
TEST_F(ImportRecordingTest, ASpokenMp3BecomesAReadyMeetingWithItsTranscript) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Answer, ""}};
  // The vocabulary has to be on disk before import() runs, because the upload is expected to carry
  // its one term, Roadmap, as the keyterms.
  fs::create_directories(memory::memory_dir(7));
  testing::write_file(memory::memory_dir(7) / "vocabulary.md", "## Terms\n- Roadmap\n");
  const auto answer = import(talk);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const std::string id = answer["data"]["id"];
  EXPECT_EQ(answer["data"]["state"], "ready");
  // This is not the file's base name: a meeting whose summary fails ends as talk, so this name
  // comes with a summary that succeeds.
  EXPECT_EQ(answer["data"]["name"], "Roadmap talk");
  EXPECT_EQ(meeting_folders(), std::vector<std::string>{id});

  // The copy under the file's own name, the import's record and ffmpeg's duration.
  EXPECT_EQ(testing::whole_file(folder(id) / "audio" / "talk.MP3"), testing::whole_file(talk));
  const auto record = read_json(folder(id) / "session.json");
  EXPECT_EQ(record["meeting"]["source"], "imported");
  // An imported meeting had no live recording in the app, so it carries recordedAt and leaves its
  // start and end null.
  EXPECT_TRUE(record["meeting"]["recordedAt"].is_string());
  EXPECT_TRUE(record["meeting"]["startedAt"].is_null());
  EXPECT_TRUE(record["meeting"]["endedAt"].is_null());
  const auto duration = ffmpeg_reported_ms(talk);
  // The speech is generated at test time, so its length comes from a separate ffmpeg run. The
  // assertion guards the dereference below.
  ASSERT_TRUE(duration);
  EXPECT_EQ(record["durationMs"], *duration);
  EXPECT_EQ(record["state"], "ready");

  // One upload: the file's bytes as audio/mpeg under its name.
  const auto sent = batch->calls();
  ASSERT_EQ(sent.size(), 1u) << sent.dump();
  EXPECT_EQ(sent[0]["file"]["content_type"], "audio/mpeg");
  EXPECT_EQ(sent[0]["file"]["filename"], "talk.MP3");
  EXPECT_EQ(sent[0]["file"]["sha256"], testing::sha256_hex(testing::whole_file(talk)));
  // The whole import runs in one memory scope; its upload carries the memory's spellings.
  EXPECT_EQ(sent[0]["fields"]["keyterms"], Json::array({"Roadmap"}));
  EXPECT_TRUE(learned_in_scope->load());

  auto lines = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "transcript.json"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "Hello there.");
  EXPECT_EQ((*lines)[1].speaker, "speaker_1");
  EXPECT_EQ(read_json(folder(id) / "data" / "batch_words.json"),
            (Json{{"words", testing::two_speaker_answer()["words"]}}));
  // The failure list is written even when nothing failed, so a reader finds an empty array rather
  // than no file.
  EXPECT_EQ(read_json(folder(id) / "data" / "batch_failures.json"), Json::array());
  EXPECT_EQ(read_json(folder(id) / "data" / "todos.json").size(), 1u);

  std::vector<double> percents;
  for (const auto& progress : payloads("pipeline:progress")) percents.push_back(progress["percent"]);
  EXPECT_EQ(percents, (std::vector<double>{10, 30, 50, 100}));
  EXPECT_EQ(payloads("pipeline:progress")[0]["message"], "transcribing talk.MP3 via batch ASR");
  // The stages must appear in exactly this order. The screenshot stages are journalled for this
  // audio file too, so finding them in a journal does not mean there was a video.
  EXPECT_EQ(journal_stages(id),
            (std::vector<std::string>{"file_copy_and_session_setup", "context_parsing_and_keyterms",
                                      "media_read_and_asr_configuration", "batch_transcription_or_cache",
                                      "transcript_persistence", "screenshot_replay_if_enabled",
                                      "transcript_validation_and_agent_setup", "screenshot_group_preparation_and_review",
                                      "terminology_and_transcript_correction",
                                      "summary_tasks_and_citations_including_retries",
                                      "result_merge_persistence_and_ui"}));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(payloads("error:cleared").size(), 1u);
}

// The import reuses an idle meeting with nothing in it: the answer carries the prepared meeting's
// id, and the folder list still has that single entry.
TEST_F(ImportRecordingTest, AnIdleEmptyCurrentMeetingIsTakenOver) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Answer, ""}};
  auto prepared = harness.call("prepare_new_session", Json::object());
  ASSERT_TRUE(prepared && prepared->ok && prepared->value["success"] == true);
  const std::string prepared_id = prepared->value["data"]["id"];
  const auto answer = import(talk);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["id"], prepared_id);
  EXPECT_EQ(meeting_folders(), std::vector<std::string>{prepared_id});
}

// Runs the refusals from one table against one app. The order of the rows matters: the fourth
// takes the transition lock and the fifth lets it go. A good batch answer is waiting, yet no
// upload may be made.
TEST_F(ImportRecordingTest, RefusalsBeforeAMeetingExistsLeaveNothingBehind) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  std::ofstream(files.path() / "x.aac") << "aac";
  std::ofstream(files.path() / "noext") << "data";
  testing::TempDir scripts;
  std::optional<testing::PeerProcess> server;
  struct Case {
    std::string name;
    fs::path file;
    std::function<void()> before;
    std::string error;
    // Empty means that the refusal must send no error event and is told in the answer alone.
    std::optional<Json> event;
  };
  // Owned by the test and not by the lambda: a guard local to before() would release the lock on
  // return, ahead of the import that should run into it.
  std::optional<host::TransitionLock::Guard> held;
  // For the missing file the event's message adds the path, while the answer leaves it out. A
  // refused extension is quoted after a dot, so a name without an extension gives a message that
  // ends in a bare dot.
  const std::vector<Case> cases = {
      {"missing file", files.path() / "gone.mp3", [] {}, "Audio file not found",
       Json{{"code", "ERROR"}, {"message", "Audio file not found: " + (files.path() / "gone.mp3").string()}}},
      {"aac", files.path() / "x.aac", [] {}, "Unsupported audio format: .aac",
       Json{{"code", "ERROR"}, {"message", "Unsupported audio format: .aac"}}},
      {"no extension", files.path() / "noext", [] {}, "Unsupported audio format: .",
       Json{{"code", "ERROR"}, {"message", "Unsupported audio format: ."}}},
      {"transition lock held", talk, [&] { held = host::recording_transition_lock().try_acquire(); },
       std::string(host::kTransitionInProgress), std::nullopt},
      {"credit refused", talk,
       [&] {
         // Gives back the lock taken by the row above, so that missing credit is the one reason
         // left for a refusal.
         held.reset();
         const Json check{{"walletCredits", 0}, {"remainQuota", 0}, {"unlimitedQuota", false}};
         const Json routes{{"routes", Json::array({Json{{"method", "GET"}, {"path", "/api/auth/check"},
                                                         {"status", 200}, {"json", check}}})}};
         std::ofstream(scripts.path() / "server.json") << routes.dump();
         auto peer = testing::PeerProcess::start("http_peer.py", {"--script", (scripts.path() / "server.json").string()});
         ASSERT_TRUE(peer) << peer.error().message;
         server.emplace(std::move(*peer));
         set_keys(keys.asr.elevenlabs.ws_url, server->url("/"));
         settings::AsrTranscriptionSettings asr;
         asr.use_velterand_server = true;
         set_asr(asr);
         ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, "tok-123"));
       },
       std::string(recording::kInsufficientCreditMessage),
       Json{{"code", "INSUFFICIENT_CREDIT"}, {"message", std::string(recording::kInsufficientCreditMessage)}}},
  };
  // Screenshot test options are checked with the arguments, before anything is made.
  auto invalid = harness.call("import_recording",
                              Json{{"filePath", talk.string()}, {"screenshotTestOptions", {{"visualIntervalSeconds", 1}}}});
  ASSERT_TRUE(invalid);
  // The command itself is rejected here, so ok is false; the refusals below come back as a normal
  // answer with success false. An interval of 1 lies just under the allowed 2 to 60.
  EXPECT_FALSE(invalid->ok);
  EXPECT_EQ(invalid->error_text(), commands::invalid_args_message("import_recording", "screenshotTestOptions",
                                                                  "Visual interval must be 2 to 60 seconds"));
  EXPECT_TRUE(meeting_folders().empty());

  for (const auto& c : cases) {
    c.before();
    // The baselines are taken after before(), so that the comparison covers just what import()
    // adds.
    const auto folders = meeting_folders();
    const auto events_before = errors().size();
    const auto answer = import(c.file);
    EXPECT_EQ(answer, (Json{{"success", false}, {"error", c.error}})) << c.name;
    EXPECT_EQ(meeting_folders(), folders) << c.name;
    const auto seen = errors();
    if (c.event) {
      ASSERT_EQ(seen.size(), events_before + 1) << c.name;
      EXPECT_EQ(seen.back(), *c.event) << c.name;
    } else {
      EXPECT_EQ(seen.size(), events_before) << c.name;
    }
  }
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_TRUE(batch->calls().empty());
}

// The Wait step parks the first import in its summary request. The second call, made from the
// test's own thread, must be turned away and leave the folders as they were.
TEST_F(ImportRecordingTest, ASecondImportWhileOneRunsIsRefused) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Wait, ""}};
  import_in_background();
  // A summary call shows that the first import is past transcription and still running, so the
  // second one is sure to overlap it.
  ASSERT_TRUE(testing::wait_until([&] { return script->calls > 0; }, 60s));
  const auto folders = meeting_folders();
  EXPECT_EQ(import(talk), (Json{{"success", false}, {"error", "import_recording already in progress"}}));
  EXPECT_EQ(meeting_folders(), folders);
  // Released before the join; the other way round, the join would wait for an import that is
  // itself waiting.
  script->release = true;
  background.join();
  EXPECT_EQ(background_answer["data"]["state"], "ready") << background_answer.dump();
}

TEST_F(ImportRecordingTest, ATransportFailureIsRetriedOnce) {
  use_batch_peer(Json::array({failure_of(500, "upstream unavailable"), answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Answer, ""}};
  ::testing::internal::CaptureStdout();
  // Only the import runs while stdout is captured, and the output is collected before an assertion
  // can leave the test.
  const auto answer = import(talk);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(batch->calls().size(), 2u);
  EXPECT_NE(printed.find("[finish_recording][custom] batch chunk import attempt 1/2 failed (ASR transport error: "
                         "HTTP 500: upstream unavailable); retrying"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("[import_recording] calling unified_extract_and_summarize (2 lines)"), std::string::npos);
  // A failure that the retry made good leaves no entry behind.
  EXPECT_EQ(read_json(folder(answer["data"]["id"]) / "data" / "batch_failures.json"), Json::array());
}

TEST_F(ImportRecordingTest, TranscriptionFailuresLeaveTheMeetingInErrorWithItsMedia) {
  struct Case {
    Json answers;
    std::size_t calls;
    std::string error;
    std::string code;
  };
  // A 402 is final after one upload, while a 500 is tried twice and ends with the network code.
  // The service and model names in the text of the 500 come out as asr-provider in the error.
  const std::vector<Case> cases = {
      {Json::array({failure_of(402, "no credit")}), 1, "Batch transcription failed: ASR insufficient credit: HTTP 402: no credit",
       "ERROR"},
      {Json::array({failure_of(500, "ElevenLabs scribe_v2 is down")}), 2,
       "Batch transcription failed: ASR transport error: HTTP 500: asr-provider asr-provider_v2 is down",
       "BATCH_ASR_NETWORK"}};
  for (const auto& c : cases) {
    use_batch_peer(c.answers);
    const auto errors_before = errors().size();
    const auto folders_before = meeting_folders();
    const auto answer = import(talk);
    EXPECT_EQ(answer, (Json{{"success", false}, {"error", c.error}}));
    EXPECT_EQ(batch->calls().size(), c.calls);
    // A meeting in error is not taken over: each import made a meeting of its own.
    std::string id;
    // The answer of a failed import carries no id, so the meeting is found as the folder that was
    // not there before.
    for (const auto& name : meeting_folders()) {
      if (std::find(folders_before.begin(), folders_before.end(), name) == folders_before.end()) id = name;
    }
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(stored_state(id), storage::SessionState::Error);
    EXPECT_EQ(testing::whole_file(folder(id) / "audio" / "talk.MP3"), testing::whole_file(talk));
    const auto failures = read_json(folder(id) / "data" / "batch_failures.json");
    // The list has one entry for the failed transcription, not one per attempt: the 500 row
    // uploads twice and still has one.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["flow"], "import");
    const auto seen = errors();
    ASSERT_EQ(seen.size(), errors_before + 1);
    EXPECT_EQ(seen.back(), (Json{{"code", c.code}, {"message", c.error}}));
  }
}

// A file without speech is not a failure to the caller: success stays true and data is null. The
// reason is told by the IMPORT_NO_SPEECH event, and the folder made for the import is gone again.
TEST_F(ImportRecordingTest, AFileWithoutSpeechIsThrownAwayAgain) {
  use_batch_peer(Json::array({answer_of(200, blank_answer())}));
  const auto answer = import(talk);
  EXPECT_EQ(answer, (Json{{"success", true}, {"data", nullptr}}));
  EXPECT_TRUE(meeting_folders().empty());
  ASSERT_EQ(payloads("session:discarded").size(), 1u);
  EXPECT_EQ(payloads("calendar:refresh"), std::vector<Json>{Json()});
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], (Json{{"code", "IMPORT_NO_SPEECH"}, {"message", "No speech detected in talk.MP3"}}));
}

// The upload is held open so that a note can be saved while the import waits. That note is enough
// to keep the meeting, which ends ready; the no-speech event is sent all the same.
TEST_F(ImportRecordingTest, AFileWithoutSpeechKeepsAMeetingTheUserAddedANoteTo) {
  use_batch_peer(Json::array({Json{{"status", 200}, {"json", blank_answer()}, {"hold_until", release_file.string()}}}));
  import_in_background();
  ASSERT_TRUE(testing::wait_until([&] { return batch->calls().size() == 1; }, 60s));
  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  summary::MeetingNote note{"user-note", folders[0], "Remember the budget", true, "", ""};
  ASSERT_TRUE(testing::run(manager().update_session_note(folders[0], note)));
  // Creating the file lets the peer answer; joining first would leave the import waiting for it.
  std::ofstream(release_file) << "go";
  background.join();
  ASSERT_EQ(background_answer["success"], true) << background_answer.dump();
  EXPECT_EQ(background_answer["data"]["id"], folders[0]);
  EXPECT_EQ(background_answer["data"]["state"], "ready");
  EXPECT_TRUE(payloads("session:discarded").empty());
  EXPECT_EQ(errors().back()["code"], "IMPORT_NO_SPEECH");
}

// The kind of note that saves a meeting without speech makes this import fail, because it arrives
// while the summary is being generated. The summary is refused and the meeting is left in error.
TEST_F(ImportRecordingTest, SpeakersOrNotesChangedDuringTheSummaryFailTheImport) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Wait, ""}};
  import_in_background();
  ASSERT_TRUE(testing::wait_until([&] { return script->calls > 0; }, 60s));
  const std::string id = meeting_folders().at(0);
  summary::MeetingNote note{"user-note", id, "Changed meanwhile", true, "", ""};
  ASSERT_TRUE(testing::run(manager().update_session_note(id, note)));
  script->release = true;
  background.join();
  EXPECT_EQ(background_answer,
            (Json{{"success", false},
                  {"error", "Speaker names or notes changed during generation. Generate the summary again."}}));
  EXPECT_EQ(stored_state(id), storage::SessionState::Error);
}

// The single Fail step serves all three attempts. Their failure does not fail the import: the
// meeting ends ready under the file's base name, and an event with the meeting's id tells of the
// error.
TEST_F(ImportRecordingTest, AllSummaryAttemptsFailingStillEndReady) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Fail, "network down"}};
  const auto answer = import(talk);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_EQ(answer["data"]["name"], "talk");
  EXPECT_EQ(script->calls, 3);
  const std::string id = answer["data"]["id"];
  EXPECT_EQ(errors().back(),
            (Json{{"code", "SUMMARY_FINALIZATION_FAILED"},
                  {"message", "Summary extraction failed after 3 attempts: Unified extraction failed: network down"},
                  {"sessionId", id}}));
}

// Another meeting becomes the current one while the upload is held. The import must still finish
// its own meeting on disk, but may not send events that would change the view now open.
TEST_F(ImportRecordingTest, AMeetingOpenedDuringTheImportGetsNoViewEvents) {
  use_batch_peer(Json::array({Json{{"status", 200}, {"json", testing::two_speaker_answer()},
                                   {"hold_until", release_file.string()}}}));
  script->steps = {{ImportSummaryScript::Step::Fail, "network down"}};
  import_in_background();
  ASSERT_TRUE(testing::wait_until([&] { return batch->calls().size() == 1; }, 60s));
  const std::string id = meeting_folders().at(0);
  ASSERT_TRUE(run_prepare_new());
  // Taken after the new meeting is prepared, so the events of that switch are left out of the
  // search.
  const auto from = events().size();
  std::ofstream(release_file) << "go";
  background.join();
  ASSERT_EQ(background_answer["success"], true) << background_answer.dump();
  EXPECT_EQ(stored_state(id), storage::SessionState::Ready);
  const auto all = events();
  std::vector<Json> states;
  for (std::size_t i = from; i < all.size(); ++i) {
    // The failing summary gives the error check its weight: the same failure does send an error
    // event when no other meeting is opened.
    for (const char* name : {"transcript:replace", "error", "error:cleared", "todo:list"}) {
      EXPECT_NE(all[i].event, name) << all[i].payload.dump();
    }
    if (all[i].event == "session:state_changed") states.push_back(all[i].payload);
  }
  // Only the imported meeting's own state, which the meeting list follows.
  EXPECT_EQ(states, (std::vector<Json>{Json{{"sessionId", id}, {"state", "ready"}}}));
}

// The rename lands while the summary is held, so the user's title is already there when the
// summary comes back. It must win, and no metadata update may have auto as its source.
TEST_F(ImportRecordingTest, AMeetingTheUserRenamedKeepsItsName) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  script->steps = {{ImportSummaryScript::Step::Wait, ""}};
  import_in_background();
  ASSERT_TRUE(testing::wait_until([&] { return script->calls > 0; }, 60s));
  const std::string id = meeting_folders().at(0);
  auto renamed = harness.call("rename_session", Json{{"sessionId", id}, {"newTitle", "Board talk"}});
  ASSERT_TRUE(renamed && renamed->ok && renamed->value["success"] == true) << (renamed ? renamed->value.dump() : "");
  script->release = true;
  background.join();
  ASSERT_EQ(background_answer["success"], true) << background_answer.dump();
  EXPECT_EQ(background_answer["data"]["name"], "Board talk");
  for (const auto& update : payloads("session:metadata_updated")) EXPECT_NE(update["source"], "auto");
}

}  // namespace
}  // namespace quorvil::recording_import
