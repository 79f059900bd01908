// Importing a recording from the chat window under a private X server: the open panel (its
// answer given by the test), the import against the fake batch speech service, and the ready
// meeting in the meetings list, also when another meeting became the current one while it ran.
#include <gtest/gtest.h>

#include <fstream>

#include "core/process.h"
#include "desktop/file_pickers.h"
#include "sessions/session_preparation.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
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
    prepare_import(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  }
  // The spoken file, the batch service answering `answers`, and the open panel choosing the file.
  void prepare_import(const Json& answers) {
    talk = m_files.path() / "talk.MP3";
    const auto wav = m_files.path() / "talk.wav";
    auto spoken = core::run_process({.argv = {"espeak-ng", "-w", wav.string(), "The roadmap ships in October."}}, 60s);
    ASSERT_TRUE(spoken && spoken->status.success());
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success());
    use_batch_peer(answers);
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

// The batch service holds its answer until the test lets it go.
class HeldImportWindowTest : public ImportRecordingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    release = m_files.path() / "release";
    prepare_import(Json::array({Json{{"json", testing::two_speaker_answer()}, {"hold_until", release.string()}}}));
  }
  std::filesystem::path release;
};

// "New Session" from the widget menu while the import runs makes another meeting the current
// one: the list still shows the imported meeting ready once it is.
TEST_F(HeldImportWindowTest, TheListFollowsAnImportThatIsNoLongerTheCurrentMeeting) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->click("chatbot", ".import-recording-start"));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Processing"})}), 120s));
  ASSERT_TRUE(testing::wait_until([&] { return m_peer->calls().size() == 1; }, 60s));
  const host::AppHandle app{&host->shell(), &host->states()};
  auto prepared = core::Runtime::global().block_on(
      prepare_new_session(std::nullopt, host->states().state<SessionManagerState>(), app), 30s);
  ASSERT_TRUE(prepared && prepared->success);
  std::ofstream(release) << "go";
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start').disabled;", false, 120s));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Ready"})})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-followed-in-list", {".meetings-row"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
