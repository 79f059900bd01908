// What a recording start (and a recording import) decides from the configuration and the
// machine before capture runs: the speech language, how the live speech service is reached,
// the capture defaults, the capture run's identity and a snapshot of the machine's resources
// for the capture failure diagnostics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture/audio_pipeline.h"
#include "capture/capture_identity.h"
#include "core/error.h"
#include "live_transcription/live_asr_config.h"
#include "account/server_credentials.h"
#include "settings/api_keys_config.h"
#include "settings/settings_types.h"
#include "storage/capture_recovery.h"
#include "storage/storage_root.h"

namespace quorvil::recording {

// Direct (the user's own provider key) or server-routed (a token from the product server).
using LiveAsrConnection = live_transcription::LiveAsrConfig;
using ResourceSnapshot = storage::ResourceSnapshot;

inline constexpr std::string_view kServerRoutedNeedsCredentials = "server-routed live ASR requires resolved credentials";

// The meeting's stored meeting language when it has one (empty for "auto"), else the speech
// code of the primary language; empty means the service detects the language.
std::string resolve_meeting_language(const storage::StorageRoot& base, std::string_view session_id,
                                     settings::AsrLanguage primary_language);
std::string resolve_meeting_language(std::string_view session_id, settings::AsrLanguage primary_language);

// `use_server` is useVelterandServer of the effective speech settings.
core::Result<LiveAsrConnection> resolve_live_asr_connection(bool use_server, const settings::ElevenlabsConfig& elevenlabs,
                                                            const std::optional<account::ServerCredentials>& credentials);

// The pipeline's own defaults; the recording switch replaces the capture source, the speech
// mode and the automatic-speaker-names flag from the settings.
capture::AudioPipelineConfig default_capture_pipeline_config();

// None without an account scope or a usable meeting id. The data folder lies in the folder
// of the given account, so that the identity and its files always agree.
std::optional<capture::CaptureRun> new_capture_identity(const storage::StorageRoot& base,
                                                        std::optional<storage::UserId> account_scope,
                                                        std::string_view session_id, std::uint64_t recording_generation);
std::optional<capture::CaptureRun> new_capture_identity(std::optional<storage::UserId> account_scope,
                                                        std::string_view session_id, std::uint64_t recording_generation);

// Every field that cannot be measured stays absent; never fails. `path`: the meeting folder.
ResourceSnapshot sample_system_resources(const std::optional<std::filesystem::path>& path);

// The pieces of the snapshot, for callers and tests that have the raw figures.
std::optional<std::uint64_t> volume_available_bytes(std::uint64_t available_blocks, std::uint64_t block_size);
struct SwapUsage {
  std::uint64_t total = 0, used = 0, available = 0;
};
// From the text of /proc/meminfo (SwapTotal and SwapFree, in kB); none when either is
// missing, the free amount exceeds the total or a figure overflows.
std::optional<SwapUsage> swap_usage_from_meminfo(std::string_view meminfo);
// ru_maxrss of getrusage is in kilobytes on Linux.
std::optional<std::uint64_t> peak_resident_bytes(long max_rss_kilobytes);

}  // namespace quorvil::recording
