#include "selfcheck/capture/mounted_default_mix.h"

#include <mutex>

#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

core::Result<CaptureSourceBefore> ensure_mounted_default_mix(settings::SettingsState& settings, bool switch_to_system,
                                                             bool readback) {
  std::lock_guard lock(settings.mutex());
  auto& source = settings.locked_settings().capture_source;
  const settings::CaptureSource before = source;
  if (readback) return CaptureSourceBefore{before, true};
  if (!switch_to_system) {
    if (before != settings::CaptureSource::Mix) return check_failure("mounted_default_mix_required");
    return CaptureSourceBefore{before, true};
  }
  source = settings::CaptureSource::System;
  return CaptureSourceBefore{before, false};
}

bool restore_mounted_source(settings::SettingsState& settings, CaptureSourceBefore& guard) {
  std::lock_guard lock(settings.mutex());
  auto& source = settings.locked_settings().capture_source;
  if (guard.unchanged) return source == guard.source;
  source = guard.source;
  guard.unchanged = true;
  return true;
}

}  // namespace quorvil::selfcheck
