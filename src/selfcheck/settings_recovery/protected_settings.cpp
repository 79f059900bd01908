/*
 * Reduces the settings, speech configuration and routing to one canonical text and hashes it. The
 * digest function gathers the three values from the app's managed states and leaves the filtering
 * and key order to protected_settings_text, so that text decides what counts as a change.
 */
#include "selfcheck/settings_recovery/protected_settings.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "settings/settings_json.h"
#include "settings/settings_state.h"

namespace quorvil::selfcheck::settings_recovery {

core::Result<std::string> protected_settings_text(const settings::Settings& settings,
                                                  const settings::AsrTranscriptionSettings& asr,
                                                  const settings::AuthRuntimeConfig& auth) {
  try {
    core::Json kept = settings::to_json(settings);
    if (!kept.is_object()) return check_failure("settings_snapshot_invalid");
    // These keys may differ between two snapshots without changing the digest. Any other key in
    // the settings JSON counts, so a newly added setting is protected unless it is listed here.
    // Erasing a key that is absent does nothing.
    for (const char* key : {"language", "updatedAt", "showComposerHints", "meetingDetection"}) kept.erase(key);
    const core::Json snapshot = {
        {"settings", std::move(kept)}, {"asr", settings::to_json(asr)}, {"auth", settings::to_json(auth)}};
    // The plain JSON type keeps every object's keys sorted.
    return nlohmann::json::parse(snapshot.dump()).dump();
  } catch (const std::exception&) {
    // Reached, for instance, when a string holds invalid UTF-8, on which dump() throws; the caller
    // gets a code instead of an exception.
    return check_failure("settings_snapshot_invalid");
  }
}

core::Result<std::string> settings_snapshot_digest(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  auto config = app.states ? app.states->try_state<settings::ConfigWrapper>() : nullptr;
  auto auth = app.states ? app.states->try_state<settings::AuthConfigState>() : nullptr;
  if (!state || !config || !auth) return check_failure("settings_snapshot_invalid");
  const settings::Settings settings = settings::current_settings(*state);
  const settings::AsrTranscriptionSettings asr = config->copy().asr_transcription;
  auto text = protected_settings_text(settings, asr, auth->get());
  if (!text) return std::unexpected(text.error());
  return core::sha256_hex(*text);
}

std::string asr_language_code(settings::AsrLanguage language) { return std::string(settings::to_string(language)); }

}  // namespace quorvil::selfcheck::settings_recovery
