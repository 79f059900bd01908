#include "recording/recording_preparations.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/ids.h"
#include "core/image_type.h"
#include "core/text.h"
#include "live_transcription/realtime_messages.h"
#include "settings/meeting_locale.h"
#include "summary/languages.h"

namespace quorvil::recording {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> checked_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return std::nullopt;
  return a * b;
}

std::optional<std::uint64_t> observed_at_unix_ms() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return std::nullopt;
  auto ms = checked_product(static_cast<std::uint64_t>(now.tv_sec), 1000);
  const auto extra = static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  if (!ms || *ms > kMax - extra) return std::nullopt;
  return *ms + extra;
}

std::optional<std::uint64_t> session_volume_available(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  const std::string& text = path->native();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs volume{};
  if (::statvfs(text.c_str(), &volume) != 0) return std::nullopt;
  return volume_available_bytes(volume.f_bavail, volume.f_frsize);
}

std::optional<std::uint64_t> meminfo_kilobytes(std::string_view meminfo, std::string_view key) {
  std::size_t at = 0;
  while (at < meminfo.size()) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::string_view value = core::trim(line.substr(key.size() + 1));
    std::uint64_t number = 0;
    auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || rest == value.data()) return std::nullopt;
    if (core::trim(std::string_view(rest, value.data() + value.size() - rest)) != "kB") return std::nullopt;
    return number;
  }
  return std::nullopt;
}

}  // namespace

std::string resolve_meeting_language(const storage::StorageRoot& base, std::string_view session_id,
                                     settings::AsrLanguage primary_language) {
  if (auto stored = settings::meeting_language_for_session(base, session_id)) return *stored;
  if (const summary::Language* language = summary::normalize_language_code(to_string(primary_language))) return language->asr_code;
  return {};
}

std::string resolve_meeting_language(std::string_view session_id, settings::AsrLanguage primary_language) {
  return resolve_meeting_language(storage::resolve_sessions_root(), session_id, primary_language);
}

core::Result<LiveAsrConnection> resolve_live_asr_connection(bool use_server, const settings::ElevenlabsConfig& elevenlabs,
                                                            const std::optional<account::ServerCredentials>& credentials) {
  std::string address(core::trim(elevenlabs.ws_url));
  if (address.empty()) address = live_transcription::kDefaultRealtimeAddress;
  const std::string_view model = core::trim(elevenlabs.model);
  std::string model_id = model.empty() ? std::string(live_transcription::kDefaultRealtimeModel)
                                       : core::normalize_realtime_model_id(std::string(model));
  if (!use_server) {
    std::string key(core::trim(elevenlabs.api_key));
    if (key.empty()) return core::fail(std::string(settings::kMissingElevenlabsKey));
    return live_transcription::DirectKeyConfig{std::move(key), std::move(address), std::move(model_id)};
  }
  if (!credentials) return core::fail(std::string(kServerRoutedNeedsCredentials));
  return live_transcription::ServerTokenConfig{credentials->base_url, credentials->token, std::move(address),
                                               std::move(model_id)};
}

capture::AudioPipelineConfig default_capture_pipeline_config() { return capture::default_audio_pipeline_config(); }

std::optional<capture::CaptureRun> new_capture_identity(const storage::StorageRoot& base,
                                                        std::optional<storage::UserId> account_scope,
                                                        std::string_view session_id, std::uint64_t recording_generation) {
  if (!account_scope) return std::nullopt;
  if (!storage::is_plain_path_component(session_id)) return std::nullopt;
  std::filesystem::path root;
  if (base.kind() == storage::StorageRoot::Kind::ActiveAccount) {
    root = base.path() / storage::account_scope_for_user(*account_scope);
  } else {
    auto scoped = storage::scoped_storage_root(base);
    if (!scoped) return std::nullopt;
    root = *scoped;
  }
  capture::CaptureRun run;
  run.identity.account_id = static_cast<std::uint64_t>(*account_scope);
  run.identity.session_id = std::string(session_id);
  run.identity.recording_generation = recording_generation;
  run.identity.capture_run_id = core::new_uuid();
  run.data_dir = root / std::string(session_id) / "data";
  return run;
}

std::optional<capture::CaptureRun> new_capture_identity(std::optional<storage::UserId> account_scope,
                                                        std::string_view session_id, std::uint64_t recording_generation) {
  return new_capture_identity(storage::resolve_sessions_root(), account_scope, session_id, recording_generation);
}

std::optional<std::uint64_t> volume_available_bytes(std::uint64_t available_blocks, std::uint64_t block_size) {
  if (block_size == 0) return std::nullopt;
  return checked_product(available_blocks, block_size);
}

std::optional<SwapUsage> swap_usage_from_meminfo(std::string_view meminfo) {
  const auto total_kb = meminfo_kilobytes(meminfo, "SwapTotal");
  const auto free_kb = meminfo_kilobytes(meminfo, "SwapFree");
  if (!total_kb || !free_kb || *free_kb > *total_kb) return std::nullopt;
  const auto total = checked_product(*total_kb, 1024);
  const auto available = checked_product(*free_kb, 1024);
  if (!total || !available) return std::nullopt;
  return SwapUsage{*total, *total - *available, *available};
}

std::optional<std::uint64_t> peak_resident_bytes(long max_rss_kilobytes) {
  if (max_rss_kilobytes < 0) return std::nullopt;
  return checked_product(static_cast<std::uint64_t>(max_rss_kilobytes), 1024);
}

ResourceSnapshot sample_system_resources(const std::optional<std::filesystem::path>& path) {
  ResourceSnapshot snapshot;
  snapshot.observed_at_unix_ms = observed_at_unix_ms();
  snapshot.session_volume_available_bytes = session_volume_available(path);
  // No Linux counterpart of the memory-pressure level: the field stays absent.
  std::ifstream meminfo("/proc/meminfo");
  if (meminfo) {
    const std::string text((std::istreambuf_iterator<char>(meminfo)), std::istreambuf_iterator<char>());
    if (auto swap = swap_usage_from_meminfo(text)) {
      snapshot.swap_total_bytes = swap->total;
      snapshot.swap_used_bytes = swap->used;
      snapshot.swap_available_bytes = swap->available;
    }
  }
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) snapshot.process_peak_resident_bytes = peak_resident_bytes(usage.ru_maxrss);
  return snapshot;
}

}  // namespace quorvil::recording
