// Importing a recording from the chat window under a private X server: the open panel (its
// answer given by the test), the import against the fake batch speech service, and the ready
// meeting in the meetings list.
#include <gtest/gtest.h>

#include "core/process.h"
#include "desktop/file_pickers.h"
#include "recording/batch_transcription.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "support/batch_stt_peer.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

const char* kImportedRows =
    "return [...document.querySelectorAll('.meetings-row')].map(r => [r.querySelector('.meetings-title').textContent, "
    "r.querySelector('.meetings-state').textContent]);";

class ImportRecordingWindowTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    talk = m_files.path() / "talk.MP3";
    const auto wav = m_files.path() / "talk.wav";
    auto spoken = core::run_process({.argv = {"espeak-ng", "-w", wav.string(), "The roadmap ships in October."}}, 60s);
    ASSERT_TRUE(spoken && spoken->status.success());
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success());

    std::filesystem::create_directories(m_files.path() / "peer");
    auto peer = testing::BatchSttPeer::start(m_files.path() / "peer", Json::array({Json{{"json", testing::two_speaker_answer()}}}));
    ASSERT_TRUE(peer) << peer.error().message;
    m_peer.emplace(std::move(*peer));
    auto keys = app::default_app_config();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.batch_url = m_peer->url();
    app::install_self_check_api_keys(keys);

    manager = std::make_shared<SessionManager>(root());
    auto managed = host->states().try_manage(std::make_shared<SessionManagerState>(SessionManagerState{manager}));
    ASSERT_TRUE(managed) << managed.error().message;
    auto picker = host->states().try_manage(std::make_shared<desktop::FilePickerState>(
        desktop::FilePickerState{[file = talk](const shell::FilePanel& panel) -> std::optional<std::filesystem::path> {
          if (panel.title != "Select audio file") return std::nullopt;
          return file;
        }}));
    ASSERT_TRUE(picker) << picker.error().message;
    if (auto config = host->states().try_state<app::ConfigWrapper>()) {
      std::lock_guard lock(config->mutex());
      m_asr = config->locked_config().asr_transcription;
      config->locked_config().asr_transcription.use_velterand_server = false;
    }
    (void)host->states().try_manage(std::make_shared<recording::BatchTranscriptionState>(
        recording::BatchTranscriptionState{std::chrono::milliseconds(0)}));
  }
  void TearDown() override {
    app::install_self_check_api_keys(std::nullopt);
    if (auto config = host ? host->states().try_state<app::ConfigWrapper>() : nullptr) {
      std::lock_guard lock(config->mutex());
      config->locked_config().asr_transcription = m_asr;
    }
  }

  GtkHost* host = nullptr;
  std::shared_ptr<SessionManager> manager;
  testing::TempDir m_files;
  std::filesystem::path talk;
  std::optional<testing::BatchSttPeer> m_peer;
  app::AsrTranscriptionSettings m_asr;
};

TEST_F(ImportRecordingWindowTest, APickedFileBecomesAReadyMeetingInTheList) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start')?.textContent ?? null;",
                          "Import a recording"));
  ASSERT_TRUE(host->click("chatbot", ".import-recording-start"));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Ready"})}), 120s));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start').disabled;", false));
  ASSERT_EQ(m_peer->calls().size(), 1u);
  EXPECT_EQ(m_peer->calls()[0]["file"]["content_type"], "audio/mpeg");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-recording", {".import-recording-start", ".meetings-row"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
