// What the person chose for meeting detection (kept in the settings record).
#pragma once

#include <string>
#include <vector>

namespace quorvil::host {

struct MeetingDetectionPreferences {
  bool enabled = false;
  // Closing the widget keeps the program running while detection is on.
  bool keep_running_on_close = false;
  // App ids never offered.
  std::vector<std::string> disabled_apps;
  bool operator==(const MeetingDetectionPreferences&) const = default;
};

}  // namespace quorvil::host
