// A display as the screen capture lists it for a person to choose: its identifier, label and
// bounds in pixels. The capture path and the whole-monitor case's lease compare it field by
// field.
#pragma once

#include <cstdint>
#include <string>

namespace quorvil::core {

struct CaptureMonitor {
  std::string id;
  std::string label;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CaptureMonitor&) const = default;
};

}  // namespace quorvil::core
