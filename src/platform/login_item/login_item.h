// Whether the application opens when the user logs in. The service answers a report code:
// 0 not registered, 1 enabled, 2 registered but waiting for the user's approval, 3 the item
// cannot be used from where the application runs, 4 the service could not be asked.
#pragma once

namespace quorvil::platform {

enum LoginItemReport : int {
  kLoginItemNotRegistered = 0,
  kLoginItemEnabled = 1,
  kLoginItemRequiresApproval = 2,
  kLoginItemUnavailable = 3,
  kLoginItemFailed = 4,
};

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual int status() = 0;
  // Registers or unregisters only when the current status differs; answers the status after.
  virtual int set_enabled(bool enabled) = 0;
};

}  // namespace quorvil::platform
