// Importing a recording from the chat window under a private X server: the open panel (its
// answer given by the test), the import against the fake batch speech service, and the ready
// meeting in the meetings list.
#include <gtest/gtest.h>

#include "core/process.h"
#include "desktop/file_pickers.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;
using core::Json;

const char* kImportedRows =
    "return [...document.querySelectorAll('.meetings-row')].map(r => [r.querySelector('.meetings-title').textContent, "
    "r.querySelector('.meetings-state').textContent]);";

class ImportRecordingWindowTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    talk = m_files.path() / "talk.MP3";
    const auto wav = m_files.path() / "talk.wav";
    auto spoken = core::run_process({.argv = {"espeak-ng", "-w", wav.string(), "The roadmap ships in October."}}, 60s);
    ASSERT_TRUE(spoken && spoken->status.success());
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success());
    use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
    auto picker = host->states().try_manage(std::make_shared<desktop::FilePickerState>(
        desktop::FilePickerState{[file = talk](const shell::FilePanel& panel) -> std::optional<std::filesystem::path> {
          if (panel.title != "Select audio file") return std::nullopt;
          return file;
        }}));
    ASSERT_TRUE(picker) << picker.error().message;
  }

  std::filesystem::path talk;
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
  // A failure of the summary step (this key file names no relay token) is read and closed
  // first: its dialog lies over the list.
  for (int shown = 0; shown < 5 && host->eval("chatbot", "return !!document.querySelector('.error-dismiss');").value_or(false) == true;
       ++shown) {
    ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));
  }
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-recording", {".import-recording-start", ".meetings-row"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
