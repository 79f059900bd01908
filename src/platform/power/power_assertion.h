// Keeping the display awake while a recording runs. Taking it twice or releasing it when it
// is not held does nothing; a failure is the caller's to log, never to stop a recording.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"

namespace quorvil::platform::power {

class PowerAssertion {
 public:
  virtual ~PowerAssertion() = default;
  virtual core::Status set(bool on) = 0;
  virtual bool held() const = 0;
};

// The desktop's screen-saver inhibitor over the session bus, else logind's idle inhibitor
// over the system bus, else nothing (the refusal says which of them failed).
std::shared_ptr<PowerAssertion> make_system_power_assertion(std::string application = "Quorvil",
                                                            std::string reason = "Recording a meeting");

}  // namespace quorvil::platform::power
