// Whole-meeting transcription at the end of a recording, against the fake batch speech
// service: the attempt's pointer and record, the uploaded audio, the transcript lines with
// the attempt's speaker identities, and the live transcript kept when the service fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recording/batch_finish.h"
#include "batch_transcription/batch_transcription.h"
#include "recording/capture_services_state.h"
#include "recording/recorder_activity_meter.h"
#include "storage/batch_attempt.h"
#include "storage/capture_recovery.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "support/batch_stt_peer.h"
#include "support/fake_recorder.h"
#include "support/net_helpers.h"
#include "support/recording_app.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// Tests call use_batch_peer first and then record_and_finish, because the recording must start
// with the fake service's address already installed in the keys. The checks afterwards read the
// meeting's files directly, so they rely on finish_recording answering only once those files are
// written.
class BatchFinishTest : public RecordingTest {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the address is never
  // taken from a peer that did not start. A single answer in the list is enough for several calls:
  // the server error test gives one and sees two requests.
  void use_batch_peer(const Json& answers) {
    auto peer = testing::BatchSttPeer::start(m_files.path(), answers);
    ASSERT_TRUE(peer) << peer.error().message;
    m_batch.emplace(std::move(*peer));
    keys.asr.elevenlabs.batch_url = m_batch->url();
    settings::install_self_check_api_keys(keys);
  }
  Json calls() { return m_batch->calls(); }
  // Records until the live line came and more than a second of audio is kept, then finishes.
  std::pair<std::string, Json> record_and_finish() {
    record_realtime_and_batch();
    auto started = harness.call("start_recording", {{"sessionName", "Standup"}});
    EXPECT_TRUE(started && started->ok && started->value["success"] == true);
    // EXPECT notes a failure and carries on, so this return keeps the next line from reading an
    // empty result.
    if (!started) return {};
    const auto id = started->value["data"]["id"].get<std::string>();
    // Both conditions are needed: a final live line gives the failure tests a transcript to keep,
    // and the data folder shows that the meeting has begun to be stored.
    EXPECT_TRUE(testing::wait_until([&] { return saw_live_line() && fs::exists(folder(id) / "data"); }, 30s));
    // The program hears its own capture: no activity meter reads the recorder's record.
    EXPECT_EQ(testing::threads_named(kActivityMeterThread), 0u);
    // The fake microphone delivers in real time; a second and a half is enough for every word.
    EXPECT_TRUE(testing::wait_until([&] { return kept_bytes() > 48000; }, 30s));
    // The long limit leaves room for the upload and its second try, since the command does not
    // answer before the transcription has ended either way.
    auto finished = harness.call("finish_recording", Json::object(), {}, 120s);
    EXPECT_TRUE(finished && finished->ok);
    return {id, finished ? finished->value : Json()};
  }
  // Interim lines do not count; they can still change, and only a line marked final ends the wait.
  bool saw_live_line() {
    for (const auto& line : payloads("transcript:line")) {
      if (line["isFinal"] == true) return true;
    }
    return false;
  }
  // Gives the size in bytes of the audio held in memory. At two bytes a frame and 16000 frames a
  // second, the 48000 that record_and_finish waits for are 24000 frames, or 1.5 seconds.
  std::size_t kept_bytes() {
    auto& pipelines = harness.states().state<capture::AudioPipelineState>();
    // The state comes in as a parameter, not a capture: a coroutine copies its parameters into its
    // own frame, while captures stay behind in the lambda object.
    auto read = [](capture::AudioPipelineState* state) -> core::Task<std::size_t> {
      auto locked = co_await state->lock();
      // No lock or no kept audio yet counts as zero bytes, so the polling caller simply tries
      // again.
      if (!locked || !locked.get()->kept_pcm) co_return 0;
      co_return locked.get()->kept_pcm->size();
    };
    return core::Runtime::global().block_on(read(&pipelines), 10s).value_or(0);
  }
  // The transcription's errors: these finishes have no model credentials, and the summary's
  // own error about that is another test's.
  std::vector<Json> errors() {
    std::vector<Json> out;
    for (auto& error : payloads("error")) {
      if (error["code"] != "SUMMARY_FINALIZATION_FAILED") out.push_back(std::move(error));
    }
    return out;
  }
  // The account number must agree with the accountId expected in the attempt's record, which is 7
  // as well.
  fs::path folder(const std::string& id) { return account_folder(7) / id; }
  Json read_json(const fs::path& path) { return Json::parse(testing::whole_file(path)); }
  // This runs before the fixture's members are destroyed, so the fake service is still there to
  // answer while everything stops.
  void TearDown() override { stop_everything(); }

  // Members are destroyed in reverse order, so the peer goes before the folder it was started in.
  // Keep the folder declared first.
  testing::TempDir m_files;
  std::optional<testing::BatchSttPeer> m_batch;
};

TEST_F(BatchFinishTest, TheWholeMeetingBecomesTheTranscriptWithTheAttemptsSpeakers) {
  use_batch_peer(Json::array({Json{{"status", 200}, {"json", testing::two_speaker_answer()}}}));
  const auto [id, answer] = record_and_finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");

  // One upload: the encoder's Ogg/Opus file with the request's fields and the user's key.
  const auto sent = calls();
  // This has to be an ASSERT, as the lines below index the first call.
  ASSERT_EQ(sent.size(), 1u) << sent.dump();
  EXPECT_EQ(sent[0]["file"]["content_type"], "audio/ogg");
  EXPECT_GT(sent[0]["file"]["size"].get<int>(), 0);
  // Each form field is compared as a list because a field may be sent more than once, as the key
  // terms of a retry are.
  EXPECT_EQ(sent[0]["fields"]["model_id"], Json::array({"scribe_v2"}));
  EXPECT_EQ(sent[0]["fields"]["diarize"], Json::array({"true"}));
  EXPECT_EQ(sent[0]["fields"]["timestamps_granularity"], Json::array({"word"}));
  bool keyed = false;
  // Name and value must match within the same header pair; the two found in separate headers would
  // not do.
  for (const auto& header : sent[0]["headers"]) keyed |= header[0] == "xi-api-key" && header[1] == "test-key";
  EXPECT_TRUE(keyed) << sent[0]["headers"].dump();

  // The pointer names the attempt; the record keeps its keys in order.
  const auto pointer = read_json(folder(id) / "batch-attempt.json");
  EXPECT_EQ(testing::json_keys(pointer), (std::vector<std::string>{"schemaVersion", "attemptId", "automaticEligible"}));
  const auto attempt_id = pointer["attemptId"].get<std::string>();
  const auto record = read_json(folder(id) / "data" / "batch-attempts" / (attempt_id + ".json"));
  EXPECT_EQ(testing::json_keys(record), (std::vector<std::string>{"schemaVersion", "id", "accountId", "sessionId", "flow", "archive",
                                                       "clock", "state", "metadataPersisted", "automaticEligible"}));
  EXPECT_EQ(record["id"], attempt_id);
  EXPECT_EQ(record["accountId"], 7);
  EXPECT_EQ(record["sessionId"], id);
  EXPECT_EQ(record["flow"], "finish");
  EXPECT_EQ(record["clock"], (Json{{"kind", "unavailable"}, {"reason", "missing_clock"}}));
  EXPECT_EQ(record["metadataPersisted"], true);
  EXPECT_EQ(record["automaticEligible"], false);
  const auto wav = testing::whole_file(folder(id) / "audio" / "0001.wav");
  // The file is a 44-byte header followed by two bytes for each frame, so 48044 bytes would make
  // 24000 frames. The hash covers the samples alone, without the header.
  EXPECT_EQ(record["archive"]["frames"], (wav.size() - 44) / 2);
  EXPECT_EQ(record["archive"]["pcmSha256"], testing::sha256_hex(std::string_view(wav).substr(44)));
  EXPECT_EQ(record["state"]["kind"], "succeeded");
  EXPECT_EQ(record["state"]["word_timing"]["kind"], "available");
  EXPECT_EQ(record["state"]["word_timing"]["words"].size(), 4u);
  // An ordinal is not the index in this list: the third word has 4 rather than 2, as when words
  // stand at 0, 2, 4 and 6 with spacing entries between them.
  EXPECT_EQ(record["state"]["word_timing"]["words"][2]["ordinal"], 4);

  // The lines carry the attempt's identities; the speaker names moved on by one.
  auto lines = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "transcript.json"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "Hello there.");
  // The service's label alone would not be enough, because every attempt can have its own
  // speaker_0. Joined with the attempt's id it stays distinct.
  EXPECT_EQ((*lines)[0].speaker_identity, (storage::SpeakerIdentity{attempt_id, "speaker_0"}));
  EXPECT_EQ((*lines)[1].text, "Hi again.");
  EXPECT_EQ((*lines)[1].speaker_identity, (storage::SpeakerIdentity{attempt_id, "speaker_1"}));
  EXPECT_EQ((*lines)[1].timestamp, 500u);
  // The lines name the capture run that recorded the audio, and where they lie in it.
  auto live = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "realtime_transcript.json"));
  ASSERT_TRUE(live && !live->empty());
  // Two empty optionals compare equal, so without this check the comparison below would also pass
  // if neither line named a run.
  ASSERT_TRUE(live->front().source_capture_run_id);
  EXPECT_EQ((*lines)[1].source_capture_run_id, live->front().source_capture_run_id);
  // Frames follow from milliseconds at 16 to one: the line starts at 500 ms, which is frame 8000,
  // and ends at frame 12800, which is 800 ms.
  EXPECT_EQ((*lines)[1].source_audio_frames, (storage::AudioFrameRange{8000, 12800}));
  const auto names = storage::load_speaker_names(root(), id);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->revision, 1u);
  const auto words = read_json(folder(id) / "data" / "batch_words.json");
  EXPECT_EQ(words["attemptId"], attempt_id);
  // This file keeps the service's word list just as it came, whereas the record holds only the
  // four timed words.
  EXPECT_EQ(words["words"], testing::two_speaker_answer()["words"]);
  EXPECT_FALSE(fs::exists(folder(id) / "data" / "batch_failures.json"));
  // The recording began in "auto": the language the service heard becomes the summary's.
  const auto locale = read_json(folder(id) / "data" / "meeting-locale.json");
  EXPECT_EQ(locale["meetingLanguage"], "auto");
  EXPECT_EQ(locale["summaryLocale"], "en");

  const auto replaced = payloads("transcript:replace");
  ASSERT_FALSE(replaced.empty());
  EXPECT_EQ(replaced.back()["lines"][1]["text"], "Hi again.");
  EXPECT_TRUE(errors().empty());
}

TEST_F(BatchFinishTest, TwoServerErrorsKeepTheLiveTranscriptAndSaySo) {
  use_batch_peer(Json::array({Json{{"status", 500}, {"body", "elevenlabs upstream unavailable"}}}));
  ::testing::internal::CaptureStdout();
  const auto [id, answer] = record_and_finish();
  // The capture ends before the first ASSERT. Returning early with it still on would leave
  // standard output redirected for the tests that follow.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  // One first try and one repeat, which fits the "attempt 1/2" in the printed line.
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_NE(printed.find("[finish_recording][custom] batch chunk finish attempt 1/2 failed (ASR transport error: HTTP 500: "
                         "elevenlabs upstream unavailable); retrying"),
            std::string::npos)
      << printed;

  auto lines = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "transcript.json"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "hello world");
  const auto failures = read_json(folder(id) / "data" / "batch_failures.json");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]["flow"], "finish");
  // The stored text differs from the printed one: the service's name has been replaced by
  // "asr-provider".
  EXPECT_EQ(failures[0]["error"], "ASR transport error: HTTP 500: asr-provider upstream unavailable");
  const auto pointer = read_json(folder(id) / "batch-attempt.json");
  const auto record =
      read_json(folder(id) / "data" / "batch-attempts" / (pointer["attemptId"].get<std::string>() + ".json"));
  // Chunks are counted here, not tries: two failed requests for the same chunk make one.
  EXPECT_EQ(record["state"], (Json{{"kind", "failed"}, {"failed_chunks", 1}}));

  const auto shown = errors();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (Json{{"code", "BATCH_TRANSCRIPTION_FAILED"}, {"message", std::string(kBatchTranscriptionFailedMessage)}}));
}

TEST_F(BatchFinishTest, ACreditRefusalIsTriedOnceAndAsksForARecharge) {
  use_batch_peer(Json::array({Json{{"status", 402}, {"json", {{"detail", "quota exhausted"}}}}}));
  const auto [id, answer] = record_and_finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  // A 500 is sent twice, but a 402 ends the attempt after the first request, since repeating it
  // would not bring the credit back.
  EXPECT_EQ(calls().size(), 1u);
  const auto shown = errors();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (Json{{"code", "INSUFFICIENT_CREDIT"}, {"message", std::string(kBatchCreditMessage)}}));
  auto lines = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "transcript.json"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0).text, "hello world");
}

TEST_F(BatchFinishTest, WithoutTheEncoderTheWavFileIsSent) {
  // The resolver is replaced before the recording starts, so the finish finds no encoder and has
  // to fall back on the saved chunk.
  harness.states().state<CaptureServicesState>().services.resolve_ffmpeg = [] { return std::optional<fs::path>(); };
  use_batch_peer(Json::array({Json{{"status", 200}, {"json", testing::two_speaker_answer()}}}));
  const auto [id, answer] = record_and_finish();
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["file"]["content_type"], "audio/wav");
  EXPECT_EQ(sent[0]["file"]["filename"], "0001.wav");
  // The hash is taken over the whole file, header included, so it shows that the chunk was sent
  // byte for byte. The record's pcmSha256 leaves the header out and would not match.
  EXPECT_EQ(sent[0]["file"]["sha256"], testing::sha256_hex(testing::whole_file(folder(id) / "audio" / "0001.wav")));
}

}  // namespace
}  // namespace quorvil::recording
