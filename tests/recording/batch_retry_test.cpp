// Retrying the whole-meeting transcription of a stored meeting from its saved WAV chunks,
// against the fake batch speech service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "account/auth_state.h"
#include "host/batch_retry_flag.h"
#include "host/transition_lock.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "recording/batch_retry.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "storage/bounded_file_read.h"
#include "storage/capture_recovery.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/summary_citations.h"
#include "support/batch_stt_peer.h"
#include "support/net_helpers.h"
#include "support/recording_app.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// Nothing is recorded here: stored_meeting writes the files a finished meeting would have, and
// retry runs the command on them. Start the peer before calling retry, because that is when its
// address goes into the keys.
class BatchRetryTest : public RecordingTest {
 protected:
  // A stored meeting with two one-second WAV chunks and a live transcript.
  std::string stored_meeting(bool with_audio = true) {
    auto created = core::Runtime::global().block_on(manager().create_session_record(std::string("Review")), 10s);
    // ASSERT cannot be used in a function that returns a value, so a failed creation is only noted
    // here.
    EXPECT_TRUE(created && *created);
    const auto id = (*created)->id;
    fs::create_directories(folder(id) / "data");
    if (with_audio) {
      fs::create_directories(folder(id) / "audio");
      for (const char* name : {"0001.wav", "0002.wav"}) {
        // At 16000 frames a second and two bytes a frame, 32000 bytes are exactly one second. The
        // times, ordinals and frame counts expected below are built on that length.
        const std::string pcm = testing::pattern_bytes(32000);
        // The stream is a temporary and closes at the end of the statement, so the chunk is
        // complete on disk before any retry reads it.
        std::ofstream(folder(id) / "audio" / name, std::ios::binary) << storage::recovery_wav_header(pcm.size()) << pcm;
      }
    }
    storage::TranscriptLine live;
    // The citation and to-do test refers to this line by its id, so the two must stay the same.
    live.id = "live-1";
    live.text = "hello world";
    auto lines = storage::serialize_transcript_lines_pretty({live});
    std::ofstream(folder(id) / "data" / "transcript.json") << *lines;
    return id;
  }
  void use_batch_peer(const Json& answers) {
    auto peer = testing::BatchSttPeer::start(m_files.path(), answers);
    ASSERT_TRUE(peer) << peer.error().message;
    m_batch.emplace(std::move(*peer));
    keys.asr.elevenlabs.batch_url = m_batch->url();
    settings::install_self_check_api_keys(keys);
  }
  Json retry(const std::string& id) {
    auto answer = harness.call("retry_batch_transcription", {{"sessionId", id}}, {}, 60s);
    // A refused or failed retry still passes this check: the command itself succeeds, and the
    // refusal is the "success" and "error" inside its value.
    EXPECT_TRUE(answer && answer->ok);
    return answer ? answer->value : Json();
  }
  std::vector<storage::TranscriptLine> transcript(const std::string& id) {
    auto lines = storage::parse_transcript_lines(testing::whole_file(folder(id) / "data" / "transcript.json"));
    EXPECT_TRUE(lines);
    return lines ? *lines : std::vector<storage::TranscriptLine>{};
  }
  fs::path folder(const std::string& id) { return account_folder(7) / id; }

  testing::TempDir m_files;
  std::optional<testing::BatchSttPeer> m_batch;
};

TEST_F(BatchRetryTest, EachChunkIsSentAndTheLaterOnesWordsMoveOn) {
  // The times count from the start of the second chunk, not of the meeting, so the word begins 0.1
  // seconds into that chunk.
  const Json second{{"language_code", "en"}, {"words", Json::array({testing::batch_word("Bye.", 0.1, 0.3, "speaker_0")})}};
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}, Json{{"json", second}}}));
  const auto id = stored_meeting();
  // Two misspellings share one correct spelling, which should reach the service once and not
  // twice.
  std::ofstream(folder(id) / "data" / "user_correction_notes.json")
      << vocabulary::serialize_correction_notes({vocabulary::new_user_spelling_note("cubernetes", "Kubernetes"),
                                                 vocabulary::new_user_spelling_note("kubernets", "Kubernetes")}).value();
  const auto answer = retry(id);
  // The number is the count of lines in the new transcript: two from the first chunk and one from
  // the second.
  EXPECT_EQ(answer, (Json{{"success", true}, {"data", 3}})) << answer.dump();

  const auto sent = m_batch->calls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["file"]["filename"], "0001.wav");
  EXPECT_EQ(sent[1]["file"]["filename"], "0002.wav");
  EXPECT_EQ(sent[1]["file"]["content_type"], "audio/wav");
  EXPECT_EQ(sent[1]["fields"]["keyterms"], Json::array({"Kubernetes"}));
  const auto lines = transcript(id);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "Bye.");
  // The first chunk's length is added to the word's own time: 1000 ms plus 100 ms. The record
  // gives the same moment in microseconds, 1100000.
  EXPECT_EQ(lines[2].timestamp, 1100u);
  const auto pointer = Json::parse(testing::whole_file(folder(id) / "batch-attempt.json"));
  const auto record = Json::parse(testing::whole_file(folder(id) / "data" / "batch-attempts" /
                                                      (pointer["attemptId"].get<std::string>() + ".json")));
  EXPECT_EQ(record["flow"], "retry");
  // Both chunks together, 16000 frames each.
  EXPECT_EQ(record["archive"]["frames"], 32000);
  EXPECT_EQ(record["state"]["word_timing"]["words"][4]["start"], 1100000);
  // Ordinals run on across chunks instead of starting again at 0: the fifth word opens the second
  // chunk and gets 7, so the first answer's list took up 0 to 6.
  EXPECT_EQ(record["state"]["word_timing"]["words"][4]["ordinal"], 7);

  // A second retry is a new attempt over the first one's transcript.
  EXPECT_EQ(retry(id)["success"], true);
  const auto again = Json::parse(testing::whole_file(folder(id) / "batch-attempt.json"));
  EXPECT_NE(again["attemptId"], pointer["attemptId"]);
  EXPECT_EQ(transcript(id)[0].speaker_identity->attempt_id, again["attemptId"].get<std::string>());
  // The flag must be down again after a retry, or every later one would be refused as already
  // running.
  EXPECT_FALSE(host::batch_retry_in_progress().load());
}

// Outside any memory scope the retry reads the account's memory itself: its spellings follow
// the notes' ones, each once; a switched-off memory adds none.
TEST_F(BatchRetryTest, EachUploadCarriesTheNotesAndTheAccountMemorysSpellings) {
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  const auto id = stored_meeting();
  std::ofstream(folder(id) / "data" / "user_correction_notes.json")
      << vocabulary::serialize_correction_notes({vocabulary::new_user_spelling_note("cubernetes", "Kubernetes")}).value();
  const fs::path memory = memory::memory_dir(7);
  fs::create_directories(memory);
  // Kubernetes is in the notes as well. It keeps its place from the notes and is not repeated
  // after them, so only Ada Lovelace and Kafka are added.
  std::ofstream(memory / "vocabulary.md") << "## Names\n- Ada Lovelace\n## Terms\n- Kubernetes\n- Kafka\n";
  const struct {
    bool enabled;
    Json keyterms;
  } cases[] = {{true, Json::array({"Kubernetes", "Ada Lovelace", "Kafka"})}, {false, Json::array({"Kubernetes"})}};
  // The peer's list of calls grows over both cases, so this marks where the current one begins:
  // calls 0 and 1 belong to the first case, 2 and 3 to the second.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled);
    memory::State state;
    state.enabled = c.enabled;
    ASSERT_TRUE(memory::write_memory_state(memory, state));
    EXPECT_EQ(retry(id)["success"], true);
    const auto sent = m_batch->calls();
    // Two more calls for each retry, one for each chunk.
    ASSERT_EQ(sent.size(), seen + 2);
    for (; seen < sent.size(); ++seen) EXPECT_EQ(sent[seen]["fields"]["keyterms"], c.keyterms) << seen;
  }
}

TEST_F(BatchRetryTest, TheFinishedRecordGoesToTheClockEvidenceLoader) {
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  std::mutex mutex;
  std::vector<speaker_evidence::ClockEvidenceRequest> requests;
  // The loader is replaced only while this object lives. The mutex and the list are declared
  // before it and so outlive it, which the callback's references need; the lock covers a call from
  // another thread.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader([&](const speaker_evidence::ClockEvidenceRequest& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    // Empty evidence is enough here: the attempt is still expected to end as succeeded.
    return speaker_evidence::ArchiveClockEvidence{};
  });
  const auto id = stored_meeting();
  EXPECT_EQ(retry(id)["success"], true);

  const auto pointer = Json::parse(testing::whole_file(folder(id) / "batch-attempt.json"));
  const auto data = folder(id) / "data";
  auto bytes = storage::read_bounded_regular_file(
      data / "batch-attempts" / (pointer["attemptId"].get<std::string>() + ".json"),
      speaker_evidence::kBatchAttemptReadLimit);
  ASSERT_TRUE(bytes);
  auto record = speaker_evidence::read_batch_attempt(*bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state.kind, storage::AttemptState::Kind::Succeeded);
  std::lock_guard lock(mutex);
  // One request for the whole attempt, although two chunks were sent.
  ASSERT_EQ(requests.size(), 1u);
  // The expected request is rebuilt from the record on disk, so the two agree only if the loader
  // was given the attempt in its final, stored form.
  EXPECT_EQ(requests[0], speaker_evidence::clock_evidence_request(*record, data));
  EXPECT_TRUE(requests[0].word_timing && requests[0].word_timing->available);
}

TEST_F(BatchRetryTest, CitationsAndToDosFollowTheNewLines) {
  const Json space{{"text", " "}, {"type", "spacing"}};
  // The change of speaker splits the answer into two lines. The first, "hello world.", differs
  // from the live line by its full stop only, which makes it the natural successor of "live-1".
  const Json answer{{"language_code", "en"},
                    {"words", Json::array({testing::batch_word("hello", 0.0, 0.3, "speaker_0"), space,
                                           testing::batch_word("world.", 0.3, 0.6, "speaker_0"), space,
                                           testing::batch_word("Later.", 1.2, 1.5, "speaker_1")})}};
  // The second chunk has no words and adds no lines, yet the retry still succeeds; the count
  // expected below is 2.
  use_batch_peer(Json::array({Json{{"json", answer}}, Json{{"json", Json{{"language_code", "en"}, {"words", Json::array()}}}}}));
  const auto id = stored_meeting();
  const auto root = manager().store();
  // Three cases: a reference to a whole line, one with a passage inside it, and one to a line that
  // does not exist.
  const std::vector<summary::SummaryCitationItem> cited = {
      {"We said hello.", {"live-1"}, {"hello world"}, false, std::nullopt},
      {"Greeting", {"live-1"}, {"hello"}, false, std::vector<summary::CitationPassage>{{"live-1", 0, 5, "hello"}}},
      {"Nothing matches", {"gone"}, {""}, false, std::nullopt},
  };
  std::ofstream(folder(id) / "data" / "summary_citations.json") << *summary::summary_citations_indented(cited);
  todos::IpcTodoItem todo;
  todo.id = "t1";
  todo.description = "Say hello";
  todo.utterances = {"live-1", "gone"};
  ASSERT_TRUE(todos::save_todos(root, id, {todo}));

  EXPECT_EQ(retry(id), (Json{{"success", true}, {"data", 2}}));
  const auto lines = transcript(id);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].text, "hello world.");
  auto citations = summary::load_summary_citations(root, id);
  ASSERT_TRUE(citations);
  // The third item had no line to move to and is gone. The passage keeps its range 0 to 5, because
  // "hello" also opens the new line.
  const std::vector<summary::SummaryCitationItem> moved = {
      {"We said hello.", {lines[0].id}, {"hello world"}, false, std::nullopt},
      {"Greeting", {lines[0].id}, {"hello"}, false, std::vector<summary::CitationPassage>{{lines[0].id, 0, 5, "hello"}}},
  };
  EXPECT_EQ(*citations, moved);
  auto stored = todos::read_session_todos(root, id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  // The to-do stays, with the reference that could be moved; the unknown "gone" is dropped from
  // its list.
  EXPECT_EQ((*stored)[0].utterances, std::vector<std::string>{lines[0].id});
}

TEST_F(BatchRetryTest, ReferencesThatCannotBeCarriedOverAreReported) {
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  const auto id = stored_meeting();
  // A lone brace is not valid JSON, so the stored to-dos cannot be read and their references
  // cannot be moved.
  std::ofstream(folder(id) / "data" / "todos.json") << "{";
  const auto answer = retry(id);
  // A failure here does not mean that nothing changed: the new transcript is already in place and
  // is not rolled back.
  EXPECT_EQ(answer["success"], false);
  const auto text = answer["error"].get<std::string>();
  EXPECT_TRUE(text.starts_with(kCitationsNotCarriedOver)) << text;
  // The transcript itself was replaced.
  EXPECT_EQ(transcript(id)[0].text, "Hello there.");
  const auto shown = payloads("error");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["code"], "BATCH_RETRY_FAILED");
  EXPECT_EQ(shown[0]["message"], text);
}

TEST_F(BatchRetryTest, AFailedRetryKeepsTheTranscriptAndSaysWhy) {
  use_batch_peer(Json::array({Json{{"status", 500}, {"body", "ElevenLabs down"}}}));
  const auto id = stored_meeting();
  // The service's name is replaced whatever its capitals: "ElevenLabs down" becomes "asr-provider
  // down".
  const std::string text = "Batch transcription failed: ASR transport error: HTTP 500: asr-provider down";
  EXPECT_EQ(retry(id), (Json{{"success", false}, {"error", text}}));
  ASSERT_EQ(transcript(id).size(), 1u);
  EXPECT_EQ(transcript(id)[0].text, "hello world");
  const auto shown = payloads("error");
  ASSERT_EQ(shown.size(), 1u);
  // Unlike the error sent when a recording finishes, this one also names the meeting.
  EXPECT_EQ(shown[0], (Json{{"code", "BATCH_RETRY_FAILED"}, {"message", text}, {"sessionId", id}}));
}

TEST_F(BatchRetryTest, RefusalsBeforeAnythingIsSent) {
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  const auto without_audio = stored_meeting(false);
  EXPECT_EQ(retry(without_audio), (Json{{"success", false}, {"error", std::string(kNoSavedAudioChunks)}}));
  // A meeting without saved audio is told like any failed retry; the busy refusals are not.
  EXPECT_EQ(payloads("error"), std::vector<Json>{Json({{"code", "BATCH_RETRY_FAILED"},
                                                      {"message", std::string(kNoSavedAudioChunks)},
                                                      {"sessionId", without_audio}})});

  const auto id = stored_meeting();
  {
    // The inner block gives the lock back before the next check. Held any longer, it could be the
    // reason for that refusal in place of the retry flag.
    auto finishing = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(finishing);
    EXPECT_EQ(retry(id), (Json{{"success", false}, {"error", std::string(host::kTransitionInProgress)}}));
  }
  host::batch_retry_in_progress().store(true);
  EXPECT_EQ(retry(id), (Json{{"success", false}, {"error", std::string(kRetryAlreadyRunning)}}));
  // The flag belongs to the process, not to the fixture, so leaving it set would make later tests'
  // retries fail.
  host::batch_retry_in_progress().store(false);
  // Still the one error from the meeting without audio; neither busy refusal added another.
  EXPECT_EQ(payloads("error").size(), 1u);
  EXPECT_TRUE(m_batch->calls().empty());
}

TEST_F(BatchRetryTest, ThroughTheProductServerTheAudioGoesToAnUploadAddress) {
  use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  // The part before "/v1/" is the peer's own address, so the same fake service can also play the
  // product server.
  const auto server = m_batch->url().substr(0, m_batch->url().find("/v1/"));
  set_keys(keys.asr.elevenlabs.ws_url, server);
  settings::AsrTranscriptionSettings asr;
  asr.use_velterand_server = true;
  set_asr(asr);
  // The token saved here is the one the transcribe request has to carry as its bearer header.
  ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->save("signed-in-token"));
  const auto id = stored_meeting();
  const auto wav = testing::whole_file(folder(id) / "audio" / "0001.wav");

  EXPECT_EQ(retry(id)["success"], true);
  const auto sent = m_batch->calls();
  std::vector<std::string> paths;
  for (const auto& call : sent) paths.push_back(call["path"].get<std::string>());
  // Each chunk takes three requests in this order: ask for an upload address, send the file there,
  // then have it transcribed. The first chunk is through all three before the second begins.
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/upload-url", "/upload/key-1", "/api/transcribe", "/api/upload-url",
                                             "/upload/key-2", "/api/transcribe"}));
  EXPECT_EQ(sent[0]["json"], (Json{{"fileName", "0001.wav"}, {"contentType", "audio/wav"}, {"size", wav.size()}}));
  EXPECT_EQ(sent[1]["file"]["sha256"], testing::sha256_hex(wav));
  // The key is what links the steps: the transcribe request names the uploaded file by it and does
  // not carry the audio itself.
  EXPECT_EQ(sent[2]["json"]["fileKey"], "key-1");
  EXPECT_EQ(sent[2]["json"]["modelId"], "scribe_v2");
  bool bearer = false;
  for (const auto& header : sent[2]["headers"]) bearer |= header[0] == "Authorization" && header[1] == "Bearer signed-in-token";
  EXPECT_TRUE(bearer);
  EXPECT_EQ(transcript(id)[0].text, "Hello there.");
}

}  // namespace
}  // namespace quorvil::recording
