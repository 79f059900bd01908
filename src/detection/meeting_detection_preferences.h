// What the person chose for meeting detection (kept in the settings record).
#pragma once

#include "host/meeting_detection_preferences.h"

namespace quorvil::detection {

using host::MeetingDetectionPreferences;

}  // namespace quorvil::detection
