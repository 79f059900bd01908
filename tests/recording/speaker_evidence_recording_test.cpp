// A recording of the fake audio source with a participant observer on its archive clock,
// finished with the whole-meeting transcription peer: the attempt's words are bound to the
// journal, the words and the kept audio; without an observer the evidence says so.
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "observation/attempt_evidence_reading.h"
#include "recording/capture_services_state.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/archive_clock_evidence.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "support/batch_stt_peer.h"
#include "support/recording_app.h"
#include "support/synthetic_observer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace speaker_evidence_recording_test {

using namespace std::chrono_literals;
namespace se = speaker_evidence;

class SpeakerEvidenceRecordingTest : public RecordingTest {
 protected:
  void SetUp() override {
    auto& services = harness.states().state<CaptureServicesState>().services;
    services.archive_clock = std::make_shared<se::ArchiveClockFiles>();
    auto settings = settings::default_settings();
    settings.capture_source = settings::CaptureSource::Mix;
    settings.automatic_speaker_names = true;
    harness.states().manage(
        std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
    keys.asr.elevenlabs.batch_url = batch->url();
    use_realtime_peer();
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    set_asr(asr);
  }

  // Records until a second of audio is kept (and, with an observer, it scanned twice), then
  // finishes; the meeting's data folder.
  std::filesystem::path record(bool observed) {
    if (observed) harness.states().state<CaptureServicesState>().services.meeting_observation = observer;
    auto answer = harness.call("start_recording", {{"sessionName", "Evidence"}}, {}, 60s);
    EXPECT_TRUE(answer && answer->value["success"] == true);
    const std::string id = answer->value["data"]["id"];
    auto& pipelines = harness.states().state<capture::AudioPipelineState>();
    auto read_kept = [](capture::AudioPipelineState* state) -> core::Task<std::shared_ptr<capture::KeptPcm>> {
      auto locked = co_await state->lock();
      co_return locked ? locked.get()->kept_pcm : nullptr;
    };
    auto kept = core::Runtime::global().block_on(read_kept(&pipelines), 10s).value_or(nullptr);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(testing::wait_until(
        [&] { return kept && kept->size() >= 32000 && (!observed || observer->scans->load() >= 2); }, 60s));
    auto finished = harness.call("finish_recording", {}, {}, 120s);
    EXPECT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");
    return account_folder(7) / id / "data";
  }

  storage::BatchAttemptRecord attempt(const std::filesystem::path& data) {
    for (const auto& entry : std::filesystem::directory_iterator(data / "batch-attempts")) {
      if (entry.path().extension() != ".json") continue;
      auto bytes = se::read_bounded_regular_file(entry.path());
      if (!bytes) continue;
      auto record = se::read_batch_attempt(*bytes);
      if (record) return *record;
    }
    ADD_FAILURE() << "no attempt record";
    return {};
  }

  testing::TempDir uploads;
  std::optional<testing::BatchSttPeer> batch = testing::BatchSttPeer::start(
      uploads.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}), uploads.path())
                                                   .value();
  std::shared_ptr<testing::SyntheticMeetingObservation> observer =
      std::make_shared<testing::SyntheticMeetingObservation>();
};

TEST_F(SpeakerEvidenceRecordingTest, AnObservedRecordingIsBoundToItsJournalWordsAndAudio) {
  const auto data = record(true);
  EXPECT_TRUE(observer->stopped->load());
  const auto record = attempt(data);
  ASSERT_TRUE(record.clock.capture) << record.clock.reason;
  ASSERT_TRUE(record.archive);
  const auto evidence = se::load_archive_clock_evidence(se::clock_evidence_request(record, data));
  ASSERT_TRUE(evidence.reasons.empty()) << attribution::fallback_reason_name(evidence.reasons.front());
  ASSERT_TRUE(evidence.binding);
  const auto& run = record.clock.capture->capture_run_id;
  EXPECT_EQ(evidence.binding->journal_sha256, core::sha256_hex(testing::read_file(data / se::clock_journal_name(run))));
  EXPECT_EQ(evidence.binding->words_sha256, core::sha256_hex(*storage::word_timing_json(record.state.word_timing)));
  const std::string wav = testing::read_file(data.parent_path() / "audio" / "0001.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(evidence.binding->pcm_sha256, core::sha256_hex(std::string_view(wav).substr(44)));
  EXPECT_EQ(evidence.identities.size(), 2u);
  EXPECT_GE(evidence.counts.complete_scans, 2u);
  EXPECT_TRUE(evidence.compatibility);
}

TEST_F(SpeakerEvidenceRecordingTest, WithoutAnObserverTheEvidenceSaysSo) {
  const auto data = record(false);
  const auto record = attempt(data);
  const auto evidence = se::load_archive_clock_evidence(se::clock_evidence_request(record, data));
  ASSERT_EQ(evidence.reasons.size(), 1u);
  EXPECT_EQ(attribution::fallback_reason_name(evidence.reasons[0]), "missing_observer");
  EXPECT_FALSE(evidence.binding);
}

}  // namespace speaker_evidence_recording_test
}  // namespace quorvil::recording
