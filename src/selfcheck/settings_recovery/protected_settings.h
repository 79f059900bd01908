// The part of the configuration the settings-recovery case must leave alone, as one digest: the
// settings record without the interface language, the composer hints, the meeting reminder and
// the time stamp, with the running speech settings and the routing in effect. Only ever compared
// with another digest of the same operation; the text it hashes is compact JSON with every
// object's keys sorted, so two processes with the same configuration agree.
#pragma once

#include <string>

#include "core/error.h"
#include "host/app_handle.h"
#include "settings/settings_types.h"

namespace quorvil::selfcheck::settings_recovery {

// The text the digest hashes: {"asr": ..., "auth": {"credentialSource", "routingMode"},
// "settings": ...}. Code: "settings_snapshot_invalid".
core::Result<std::string> protected_settings_text(const settings::Settings& settings,
                                                  const settings::AsrTranscriptionSettings& asr,
                                                  const settings::AuthRuntimeConfig& auth);

// Lower-case hexadecimal SHA-256 of that text for the program's settings, speech configuration
// and routing. Code: "settings_snapshot_invalid" (also when one of the three is not managed).
core::Result<std::string> settings_snapshot_digest(const host::AppHandle& app);

// The speech language as the settings file writes it ("en", "zh-cn", "auto", ...).
std::string asr_language_code(settings::AsrLanguage language);

}  // namespace quorvil::selfcheck::settings_recovery
