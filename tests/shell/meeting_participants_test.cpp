// A meeting whose recording saw the meeting app's roster: its summary, generated through the
// agent server the program starts and the fake model behind the relay, asks the model to
// clean the roster's names, and the meeting view shows the participants it gave.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/join_handle.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "storage/account_scope.h"
#include "storage/batch_attempt_record.h"
#include "support/gtk_host.h"
#include "support/profile_peer.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/summary_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "workstream/summary_generation.h"

namespace quorvil::recording {
namespace meeting_participants_test {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

constexpr std::string_view kRun = "6ba7b814-9dad-11d1-80b4-00c04fd430c8";
constexpr std::string_view kAnswer = R"(<output_locale>en</output_locale>
<title>Budget review</title>
<summary>
# Meeting Summary
{{participants}}
## Decisions
- [U001] We ship the budget on Friday.
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[]}
```
</todos>
<citations>{"items":[{"bullet":"We ship the budget on Friday.","utterances":["U001"]}]}</citations>
<participant_cleanup>{"results":[{"id":0,"name":"Kim"},{"id":1,"name":"Kim Lo"},{"id":2,"name":"Kim Lo"}]}</participant_cleanup>)";

class MeetingParticipantsTest : public RecordingDesktopTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    set_up_recording_desktop(make_test_audio());
    set_automatic_speaker_names(true);

    testing::script_summary_profile(model);
    testing::script_replies(model, Json::array({{{"contains", "Participant cleanup input:"}, {"text", kAnswer}}}));
    settings::install_self_check_api_keys(agent_keys());
  }
  void TearDown() override {
    if (!host) return;
    set_automatic_speaker_names(false);
    tear_down_recording_desktop();
  }

  // The application's settings, as the user switches automatic speaker names.
  void set_automatic_speaker_names(bool on) {
    auto state = host->states().try_state<settings::SettingsState>();
    ASSERT_TRUE(state);
    std::lock_guard lock(state->mutex());
    state->locked_settings().automatic_speaker_names = on;
  }

  // The meeting, its template listing the participants, and its capture's journal with a
  // roster scan and a gallery scan, named by the meeting's batch attempt.
  void seed(const std::string& id) {
    testing::seed_summary_meeting(root(), id);
    templates::MeetingTemplate choice;
    choice.structure = "# Meeting Summary\n{{participants}}\n## Decisions\n- (what was agreed)";
    choice.action_items = false;
    ASSERT_TRUE(templates::save_meeting_summary_template(root(), id, choice));
    const auto folder = account_folder(7) / id;
    speaker_evidence::ArchiveClockFiles files;
    auto opened = files.open({7, id, 1, std::string(kRun)}, folder / "data", capture::CaptureSource::Mix, {}, 16000);
    ASSERT_TRUE(opened) << opened.error().message;
    auto clock = std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(*opened);
    auto sink = clock->observation_sink();
    auto scan = [](observation::TeamsLayout layout, std::vector<std::string> names, std::uint64_t at) {
      observation::CompleteScan result;
      result.surface = 1;
      result.layout = layout;
      for (auto& name : names) result.participants.push_back({name, observation::ParticipantActivity::Active, {}, {}});
      return observation::ScanObservation{1, 1, at, at + 5, result};
    };
    observation::send_observation_record(*sink, scan(observation::TeamsLayout::Roster, {"Kim Lo"}, 10));
    observation::send_observation_record(*sink, scan(observation::TeamsLayout::Gallery, {"Kim Lo (External)", "Kim"}, 20));
    ASSERT_TRUE(testing::wait_until([&] { return sink->in_flight.load() == 0; }));
    testing::run(speaker_evidence::seal_archive_clock(clock, std::make_shared<capture::KeptPcm>()));
    storage::BatchAttemptRecord attempt;
    attempt.id = "6ba7b815-9dad-11d1-80b4-00c04fd430c8";
    attempt.flow = "finish";
    attempt.clock.capture = storage::RecordedCapture{7, id, 1, std::string(kRun)};
    ASSERT_TRUE(storage::write_batch_attempt_record(folder / "data", attempt));
    ASSERT_TRUE(storage::write_batch_attempt_pointer(folder, {storage::kBatchAttemptPointerVersion, attempt.id, false}));
  }

};

TEST_F(MeetingParticipantsTest, TheMeetingViewShowsTheParticipantsTheRosterSaw) {
  const std::string id = "2026-03-01_100000_Budget";
  seed(id);
  auto generation = core::JoinHandle<workstream::GeneratedSummary>::spawn(
      workstream::generate_summary({&host->shell(), &host->states()}, *manager, id, std::nullopt, {}));
  testing::run(generation.wait(), 240s);
  const auto outcome = generation.take_value().value();
  ASSERT_EQ(outcome.kind, workstream::GeneratedSummary::Kind::Saved) << outcome.text;
  const auto summary = testing::read_file(account_folder(7) / id / "summary.md");
  EXPECT_NE(summary.find("Kim Lo"), std::string::npos) << summary;

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = ".meetings-row[data-meeting-id=\"" + id + "\"]";
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('" + row + "') !== null;", true));
  ASSERT_TRUE(host->click("chatbot", row));
  EXPECT_TRUE(host->shows("chatbot", "return [...document.querySelectorAll('.meetings-summary h2')].map(h => h.textContent);",
                          Json::array({"Meeting Summary", "Participants", "Decisions", "Sources"})));
  EXPECT_TRUE(host->shows("chatbot",
                          "return (document.querySelector('.meetings-summary')?.textContent ?? '').includes('Kim Lo');",
                          true));
  // The account's line (the product server cannot be reached here) stands above the list.
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-participants", {".meetings-summary"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace meeting_participants_test
}  // namespace quorvil::recording
