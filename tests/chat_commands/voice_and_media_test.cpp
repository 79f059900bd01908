// Voice clips and the audio or video files of a chat message, transcribed by the fake batch
// speech service: the command's answers and refusals, the upload's name and type, and the
// transcript blocks and warnings that reach the prompt (transcripts first).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "batch_transcription/voice_transcription.h"
#include "chat_commands/media_transcripts.h"
#include "core/process.h"
#include "settings/api_keys_config.h"
#include "support/batch_stt_peer.h"
#include "support/command_harness.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

// Built from the test folder's path, so the templates are found whatever the working folder is.
const fs::path kVoicePrompts = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

// Runs the voice commands against a local speech peer. The keys are installed outside the fixture,
// so the destructor has to withdraw them. Its body runs before the members are destroyed, so the
// keys are gone before the peer they point to.
class VoiceTranscriptionTest : public ::testing::Test {
 protected:
  VoiceTranscriptionTest() { m_env.set("OPENCODE_PROMPTS_DIR", kVoicePrompts.string()); }
  ~VoiceTranscriptionTest() override { settings::install_self_check_api_keys(std::nullopt); }

  // Starts the peer with a list of answers, handed out one per request in the order given. The
  // helper returns void because ASSERT_TRUE can only be used in such a function.
  void use_peer(const Json& answers) {
    fs::create_directories(m_dir / "peer");
    auto peer = testing::BatchSttPeer::start(m_dir / "peer", answers);
    ASSERT_TRUE(peer) << peer.error().message;
    m_peer.emplace(std::move(*peer));
    settings::ApiKeysConfig keys;
    keys.asr.elevenlabs.api_key = "test-key";
    // Sends the uploads to the local peer in place of the real service.
    keys.asr.elevenlabs.batch_url = m_peer->url();
    settings::install_self_check_api_keys(keys);
  }

  core::Result<testing::CommandAnswer> voice(const Json& args) { return m_harness.call("transcribe_voice", args, {}, 60s); }

  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
  testing::CommandHarness m_harness;
  std::optional<testing::BatchSttPeer> m_peer;
};

TEST_F(VoiceTranscriptionTest, TheCommandAnswersTheJoinedTextOrItsRefusal) {
  // One answer for each clip that gets as far as an upload: speech, a successful reply without
  // words, and a server error. Their order must match the calls below.
  use_peer(Json::array({{{"status", 200}, {"json", testing::two_speaker_answer()}},
                        {{"status", 200}, {"json", {{"words", Json::array()}, {"language_code", "eng"}}}},
                        {{"status", 500}, {"body", "down"}}}));
  auto empty = voice({{"audio", Json::array()}});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->ok);
  EXPECT_EQ(empty->error_text(), "No audio data provided");
  // Empty audio is refused before any request, so it uses up none of the queued answers.
  EXPECT_TRUE(m_peer->calls().empty());

  auto spoken = voice({{"audio", {1, 2, 3}}, {"mimeType", "audio/mp4"}});
  ASSERT_TRUE(spoken);
  ASSERT_TRUE(spoken->ok) << spoken->error_text();
  // The two speakers' words are joined into one line of text without speaker names.
  EXPECT_EQ(spoken->value, "Hello there. Hi again.");
  // A reply with status 200 but no words is still a refusal, not an empty transcript.
  auto silent = voice({{"audio", {1}}, {"mimeType", "audio/webm;codecs=opus"}});
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->error_text(), "ElevenLabs returned empty transcript");
  auto failed = voice({{"audio", {1}}, {"mimeType", nullptr}});
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_TRUE(failed->error_text().starts_with("Voice transcription failed: ")) << failed->error_text();

  auto calls = m_peer->calls();
  // At least three, not exactly three, so further requests after the server error do not fail the
  // test. The assertion also guards the indexing below.
  ASSERT_GE(calls.size(), 3u);
  // The upload's name is made from the type: audio/mp4 gives the extension m4a.
  EXPECT_EQ(calls[0]["file"]["filename"], "recording.m4a") << calls[0].dump();
  EXPECT_EQ(calls[0]["file"]["content_type"], "audio/mp4");
  EXPECT_EQ(calls[1]["file"]["filename"], "recording.webm");
  EXPECT_EQ(calls[1]["file"]["content_type"], "audio/webm");  // the peer reads the type without its parameters
  // A null mimeType is sent as audio/webm.
  EXPECT_EQ(calls[2]["file"]["content_type"], "audio/webm");
}

// Matching is by exact text. "AUDIO/MPEG" differs from "audio/mpeg" only in case and yet gets the
// default webm, as does a clip without a type.
TEST(VoiceFileExtensionTest, FollowsTheExactMimeType) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"audio/mpeg", "mp3"}, {"audio/flac", "flac"},     {"audio/ogg", "ogg"},   {"audio/mp4", "m4a"},
      {"audio/wav", "wav"},  {"audio/x-wav", "wav"},     {"video/mp4", "mp4"},   {"video/quicktime", "mov"},
      {"AUDIO/MPEG", "webm"}, {"audio/webm;codecs=opus", "webm"}, {std::nullopt, "webm"}};
  for (const auto& [mime, extension] : cases) {
    EXPECT_EQ(batch_transcription::voice_file_extension(mime), extension) << mime.value_or("none");
  }
}

TEST_F(VoiceTranscriptionTest, ASpokenClipAndAnUnreadableOneGiveTheBlockAndTheWarning) {
  // One answer is enough: the second file cannot be read, so there is nothing to upload for it.
  use_peer(Json::array({{{"status", 200}, {"json", testing::two_speaker_answer()}}}));
  auto wav = m_dir / "talk.wav";
  // The spoken sentence differs from the transcript expected below, because the peer gives a fixed
  // answer. The test follows the path of the text, not the quality of recognition.
  auto spoken = testing::speak_into_wav(wav, "Ship the roadmap in October.");
  ASSERT_TRUE(spoken) << spoken.error().message;
  std::vector<chat::UploadedMedia> media = {{wav, "talk.wav", "audio/wav"},
                                            {m_dir / "gone.mp4", "gone.mp4", std::nullopt}};
  testing::CommandHarness harness;
  // The handle holds plain pointers into the harness, so the harness has to stay alive until the
  // transcription has finished.
  host::AppHandle app{&harness.shell(), &harness.states()};
  auto prompt = testing::run(append_media_transcripts("Question", media, app_voice_transcriber(app)), 60s);
  auto block = "File: talk.wav\nTranscript:\nHello there. Hi again.";
  auto at_block = prompt.find(block);
  // The search stops at the bracket, so the reason given inside it is left open.
  auto at_warning = prompt.find("- gone.mp4: failed to read file (");
  ASSERT_NE(at_block, std::string::npos) << prompt;
  ASSERT_NE(at_warning, std::string::npos) << prompt;
  EXPECT_LT(at_block, at_warning);
  EXPECT_TRUE(prompt.starts_with("Question\n\n")) << prompt;
  // The prompt keeps the file's own name, talk.wav, while the upload is named recording plus the
  // extension for its type.
  EXPECT_EQ(m_peer->calls().at(0)["file"]["filename"], "recording.wav");
}

TEST(ChatMediaSuffixTest, MissingTemplatesJoinWithBlankLines) {
  testing::TempDir dir;
  // The prompts folder named here does not exist, and the working folder is an empty temporary
  // one, so a lookup relative to it finds no template either.
  testing::ScopedEnv env("OPENCODE_PROMPTS_DIR", (dir.path() / "none").string());
  testing::ScopedCwd cwd(dir.path());
  ::testing::internal::CaptureStderr();
  auto prompt = append_media_suffixes("P", {"File: a\nTranscript:\nx", "File: b\nTranscript:\ny"}, {"- c: w"});
  auto errors = ::testing::internal::GetCapturedStderr();
  // Without templates the parts are still joined in a fixed order: the prompt, the transcripts
  // with a "---" line between them, then the warnings. A missing template costs a line on stderr,
  // not the user's message.
  EXPECT_EQ(prompt, "P\n\nFile: a\nTranscript:\nx\n\n---\n\nFile: b\nTranscript:\ny\n\n- c: w");
  EXPECT_NE(errors.find("[prompt_templates] missing or invalid template: chat-uploaded-transcript-suffix.md\n"),
            std::string::npos);
  // With neither transcripts nor warnings the prompt comes back unchanged, without trailing blank
  // lines.
  EXPECT_EQ(append_media_suffixes("P", {}, {}), "P");
}

}  // namespace
}  // namespace quorvil::chat_commands
