// What a recording start decides before capture: the speech language, the live connection,
// the capture defaults, the capture run's identity and the resource snapshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/ids.h"
#include "recording/recording_preparations.h"
#include "settings/meeting_locale.h"
#include "support/store_fixture.h"

namespace quorvil::recording {
namespace {

using sessions::StoreTest;
using namespace live_transcription;

// Runs the decisions a recording start takes before sound is captured, calling each as a plain
// function and comparing its result with fixed values. The language and identity tests need a
// store on disk, since they depend on saved meeting locales and on folder paths, so they use this
// fixture; the connection, defaults and resource tests do without it. The active account scope is
// shared state in the storage layer, which is why the tests that depend on it set it themselves
// first. A decision that cannot be made comes back as an empty optional or an error.
class RecordingPreparationsTest : public StoreTest {};

// A saved locale wins over the settings even when it is "auto": that meeting yields an empty
// language although the settings say English. The settings count only for a meeting with no saved
// locale, where ZhCn becomes "zho" and Auto again becomes the empty string.
TEST_F(RecordingPreparationsTest, MeetingLanguagePrefersTheMeetingsOwnLocale) {
  storage::set_active_account_scope(4);
  ASSERT_TRUE(save_meeting_locale(root(), "auto-meeting", settings::MeetingLocale{"auto", std::nullopt}));
  ASSERT_TRUE(save_meeting_locale(root(), "ja-meeting", settings::MeetingLocale{"ja", "ja"}));
  EXPECT_EQ(resolve_meeting_language(root(), "auto-meeting", settings::AsrLanguage::En), "");
  EXPECT_EQ(resolve_meeting_language(root(), "ja-meeting", settings::AsrLanguage::En), "jpn");
  EXPECT_EQ(resolve_meeting_language(root(), "no-locale", settings::AsrLanguage::ZhCn), "zho");
  EXPECT_EQ(resolve_meeting_language(root(), "no-locale", settings::AsrLanguage::PtBr), "por");
  EXPECT_EQ(resolve_meeting_language(root(), "no-locale", settings::AsrLanguage::Auto), "");
}

TEST(LiveAsrConnectionTest, DirectAndServerRouted) {
  settings::ElevenlabsConfig section;
  // The blanks around the key are trimmed, and an address of blanks only counts as not set, so the
  // default one is used. The model "scribe_v2" turns into "scribe_v2_realtime", while the custom
  // name further down passes through with only its blanks removed.
  section.api_key = "  sk-1 ";
  section.ws_url = "   ";
  section.model = "scribe_v2";
  auto direct = resolve_live_asr_connection(false, section, std::nullopt);
  ASSERT_TRUE(direct);
  const auto& key = std::get<DirectKeyConfig>(*direct);
  EXPECT_EQ(key.provider_key, "sk-1");
  EXPECT_EQ(key.websocket_address, "wss://api.elevenlabs.io/v1/speech-to-text/realtime");
  EXPECT_EQ(key.model, "scribe_v2_realtime");

  section.ws_url = " wss://example.test/rt ";
  section.model = " my-model ";
  const account::ServerCredentials credentials{"https://server.test", "tok"};
  // With the server route on, base and token come from the credentials, and the section's key
  // plays no part in the result. Address and model are still read from the section.
  auto routed = resolve_live_asr_connection(true, section, credentials);
  ASSERT_TRUE(routed);
  const auto& server = std::get<ServerTokenConfig>(*routed);
  EXPECT_EQ(server.server_base, "https://server.test");
  EXPECT_EQ(server.account_token, "tok");
  EXPECT_EQ(server.websocket_address, "wss://example.test/rt");
  EXPECT_EQ(server.model, "my-model");
}

TEST(LiveAsrConnectionTest, Failures) {
  settings::ElevenlabsConfig section;
  section.api_key = "   ";
  section.user_token = "server-token";
  // A key of blanks is a missing key. Neither the user token nor the credentials passed here stand
  // in for it while the server route is off.
  auto missing_key = resolve_live_asr_connection(false, section, account::ServerCredentials{"https://s", "t"});
  ASSERT_FALSE(missing_key);
  EXPECT_EQ(missing_key.error().message,
            "ElevenLabs API key not found. Set [asr.elevenlabs].api_key or enable Use Velterand Server");
  auto no_credentials = resolve_live_asr_connection(true, section, std::nullopt);
  ASSERT_FALSE(no_credentials);
  EXPECT_EQ(no_credentials.error().message, "server-routed live ASR requires resolved credentials");
  // Empty credentials are passed on as they are.
  EXPECT_TRUE(resolve_live_asr_connection(true, section, account::ServerCredentials{}));
}

TEST(CapturePipelineDefaultsTest, Defaults) {
  const auto config = default_capture_pipeline_config();
  EXPECT_EQ(config.language, "en");
  EXPECT_EQ(config.sample_rate, 16000u);
  EXPECT_EQ(config.highpass_hz, 80.0f);
  EXPECT_EQ(config.chunk_ms, 250u);
  EXPECT_TRUE(config.aec);
  EXPECT_TRUE(config.observe_meeting_speakers);
  EXPECT_EQ(config.mode, capture::AsrMode::RealtimeBatch);
  EXPECT_EQ(config.capture_source, capture::CaptureSource::Mix);
  EXPECT_FALSE(config.live_transcription);
  EXPECT_FALSE(config.capture_run);
}

TEST_F(RecordingPreparationsTest, CaptureIdentity) {
  // Without an account there is no identity, and a session id that would lead out of its parent
  // folder gives none either.
  EXPECT_FALSE(new_capture_identity(root(), std::nullopt, "m1", 1));
  EXPECT_FALSE(new_capture_identity(root(), 9, "../m1", 1));
  // The identity's own account names the folder, whatever account is active.
  storage::set_active_account_scope(2);
  auto run = new_capture_identity(root(), 9, "m1", 3);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->identity.account_id, 9u);
  EXPECT_EQ(run->identity.session_id, "m1");
  EXPECT_EQ(run->identity.recording_generation, 3u);
  EXPECT_EQ(core::canonical_uuid(run->identity.capture_run_id), run->identity.capture_run_id);
  // Index 14 follows eight digits, a hyphen, four digits and another hyphen, so it is the version
  // digit of the UUID; 4 marks a random one. The same arguments therefore give a new run id on
  // each call, as the comparison below expects.
  EXPECT_EQ(run->identity.capture_run_id[14], '4');
  EXPECT_EQ(run->data_dir, account_folder(9) / "m1" / "data");
  EXPECT_NE(new_capture_identity(root(), 9, "m1", 3)->identity.capture_run_id, run->identity.capture_run_id);
  // A fixed root has no account folder in the path: the meeting's folder lies directly beneath it,
  // even though account 9 is given.
  auto fixed = new_capture_identity(storage::StorageRoot::fixed(dir() / "fixed"), 9, "m1", 1);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->data_dir, dir() / "fixed" / "m1" / "data");
}

TEST(ResourceSnapshotTest, SampleOfThisMachine) {
  const auto snapshot = sample_system_resources(std::filesystem::temp_directory_path());
  ASSERT_TRUE(snapshot.observed_at_unix_ms);
  // The bound also settles the unit: a present-day time in seconds has ten digits and would fall
  // far below this thirteen-digit figure.
  EXPECT_GT(*snapshot.observed_at_unix_ms, 1'600'000'000'000u);
  EXPECT_TRUE(snapshot.session_volume_available_bytes);
  EXPECT_FALSE(snapshot.memorystatus_vm_pressure_level_raw);
  // Total and used come as a pair or not at all, so the sum below can be formed whenever a total
  // exists.
  EXPECT_EQ(snapshot.swap_total_bytes.has_value(), snapshot.swap_used_bytes.has_value());
  if (snapshot.swap_total_bytes) {
    EXPECT_EQ(*snapshot.swap_used_bytes + *snapshot.swap_available_bytes, *snapshot.swap_total_bytes);
  }
  // ru_maxrss is in kilobytes on Linux: a test process holds at least a megabyte.
  ASSERT_TRUE(snapshot.process_peak_resident_bytes);
  EXPECT_GT(*snapshot.process_peak_resident_bytes, 1024u * 1024u);

  EXPECT_FALSE(sample_system_resources(std::nullopt).session_volume_available_bytes);
  EXPECT_FALSE(sample_system_resources(std::filesystem::path("/no/such/folder/here")).session_volume_available_bytes);
  // The explicit length of 6 keeps the zero byte and the x after it in the path. Cut at the zero
  // byte, it would name /tmp, which exists, and a figure would wrongly appear.
  EXPECT_FALSE(sample_system_resources(std::filesystem::path(std::string("/tmp\0x", 6))).session_volume_available_bytes);
}

TEST(ResourceSnapshotTest, RawFigures) {
  EXPECT_EQ(volume_available_bytes(10, 4096), 40960u);
  EXPECT_FALSE(volume_available_bytes(10, 0));
  // 2^40 blocks of 2^30 bytes make 2^70, which does not fit in 64 bits, so there is no figure
  // rather than a wrapped one.
  EXPECT_FALSE(volume_available_bytes(std::uint64_t{1} << 40, std::uint64_t{1} << 30));
  EXPECT_EQ(peak_resident_bytes(2048), 2048u * 1024u);
  EXPECT_FALSE(peak_resident_bytes(-1));

  // Used is derived as total less free: 2048 - 512 = 1536 kB, each figure then multiplied by 1024
  // to give bytes.
  const auto swap = swap_usage_from_meminfo("MemTotal:  100 kB\nSwapTotal:     2048 kB\nSwapFree:      512 kB\n");
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->total, 2048u * 1024u);
  EXPECT_EQ(swap->used, 1536u * 1024u);
  EXPECT_EQ(swap->available, 512u * 1024u);
  // A machine without swap has a valid answer of zero, distinct from no answer. The last line also
  // counts without a newline at its end.
  EXPECT_TRUE(swap_usage_from_meminfo("SwapTotal: 0 kB\nSwapFree: 0 kB"));
  // Free above total (used would exceed it), a missing figure, an overflow: none at all.
  for (const char* text : {"SwapTotal: 10 kB\nSwapFree: 20 kB\n", "SwapTotal: 10 kB\n", "SwapCached: 1 kB\nSwapFree: 1 kB\n",
                           "SwapTotal: 99999999999999999999 kB\nSwapFree: 1 kB\n", "SwapTotal: x kB\nSwapFree: 1 kB\n"})
    EXPECT_FALSE(swap_usage_from_meminfo(text)) << text;
}

}  // namespace
}  // namespace quorvil::recording
