// The capture source precondition of the UI cases that record through the mounted program:
// their default variant runs only on the untouched default mix, their system variant switches
// the source to system for the case, which puts the earlier source back when it ends; a
// readback process records nothing and changes nothing.
#pragma once

#include "core/error.h"
#include "settings/settings_state.h"
#include "settings/settings_types.h"

namespace quorvil::selfcheck {

struct CaptureSourceBefore {
  settings::CaptureSource source = settings::CaptureSource::Mix;
  bool unchanged = true;

  bool operator==(const CaptureSourceBefore&) const = default;
};

// Under the settings' lock; nothing is saved. Code: "mounted_default_mix_required" (the default
// variant's first process found another source, and left it as it was).
core::Result<CaptureSourceBefore> ensure_mounted_default_mix(settings::SettingsState& settings, bool switch_to_system,
                                                             bool readback);

// Under the settings' lock: a guard that changed nothing answers whether the source is still
// the one found; otherwise the source found is written back (in memory), the guard marked
// unchanged, and the answer is true.
bool restore_mounted_source(settings::SettingsState& settings, CaptureSourceBefore& guard);

}  // namespace quorvil::selfcheck
