/*
 * Ties the settings enumerations to their wire names and supplies the time stamp and starting
 * record. The templates in the header use an enumerator's number as an index into these tables, so
 * table order and declaration order must match.
 */
#include "settings/settings_types.h"

#include <array>
#include <fmt/format.h>

#include "core/clock.h"
#include "core/utc_stamp.h"

namespace quorvil::settings {
namespace {

// CaptureSource::Mix has the number 2 and so is written "mix"; reading "mix" finds index 2 again.
// Swapping two names would change the meaning of files already saved, and an enumerator without a
// name here would make to_string read past the end.
constexpr std::array<std::string_view, 3> kCaptureSources = {"system", "microphone", "mix"};
constexpr std::array<std::string_view, 2> kRoutingModes = {"local_direct", "velterand_server"};
constexpr std::array<std::string_view, 2> kCredentialSources = {"config_token", "desktop_login_token"};
constexpr std::array<std::string_view, 6> kAsrProviders = {"deepgram",  "openai", "volcengine",
                                                           "alicloud",  "speechmatics-realtime", "elevenlabs"};
constexpr std::array<std::string_view, 2> kAsrTiers = {"quality", "cost"};
constexpr std::array<std::string_view, 3> kCloudSttModes = {"batch", "realtime", "realtime+batch"};
constexpr std::array<std::string_view, 13> kAsrLanguages = {"auto", "en", "zh-cn", "es",    "fr", "de", "ko",
                                                            "ja",   "ru", "pt-br", "zh-hk", "it", "id"};

}  // namespace

// The argument serves to pick the overload; its value is ignored.
std::span<const std::string_view> names_of(CaptureSource) { return kCaptureSources; }
std::span<const std::string_view> names_of(RoutingMode) { return kRoutingModes; }
std::span<const std::string_view> names_of(CredentialSource) { return kCredentialSources; }
std::span<const std::string_view> names_of(AsrProvider) { return kAsrProviders; }
std::span<const std::string_view> names_of(AsrTier) { return kAsrTiers; }
std::span<const std::string_view> names_of(CloudSttMode) { return kCloudSttModes; }
std::span<const std::string_view> names_of(AsrLanguage) { return kAsrLanguages; }

core::Result<AsrLanguage> parse_asr_language(std::string_view text) {
  if (auto language = from_string<AsrLanguage>(text)) return *language;
  return core::fail(fmt::format("unsupported speech language: {}", text));
}

std::string settings_timestamp_now() { return core::format_utc_stamp(core::now_utc()); }

// Routing and speech settings stay empty, which is the state the start-up migrations look for.
Settings record_default_settings() {
  Settings settings;
  settings.updated_at = settings_timestamp_now();
  return settings;
}

}  // namespace quorvil::settings
