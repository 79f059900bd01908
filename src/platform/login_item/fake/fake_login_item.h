// A login item in memory for tests: a report that can be fixed, and a count of changes.
#pragma once

#include "platform/login_item/login_item.h"

namespace quorvil::platform {

class FakeLoginItem final : public LoginItemService {
 public:
  int report = kLoginItemNotRegistered;
  int changes = 0;
  int asked = 0;

  int status() override {
    ++asked;
    return report;
  }
  int set_enabled(bool enabled) override {
    ++asked;
    if (report >= kLoginItemUnavailable) return report;
    int wanted = enabled ? kLoginItemEnabled : kLoginItemNotRegistered;
    bool is_on = report == kLoginItemEnabled || report == kLoginItemRequiresApproval;
    if (enabled != is_on) {
      report = wanted;
      ++changes;
    }
    return report;
  }
};

}  // namespace quorvil::platform
