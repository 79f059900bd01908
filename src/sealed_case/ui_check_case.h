// The capture family's case record of a UI self-check: which capture case the process runs, in
// which root, whether it is the fresh readback, and the flags and verdict its report carries.
// It is filled once, by the launch, beside the check state; while it is filled the capture
// family is active. Lock order: the check state's lock before this record's.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::sealed_case {

struct UiCheckCase {
  // The case by its number, 0 to 14.
  int which = 0;
  std::filesystem::path root;
  bool readback = false;
  bool passed = false;
  std::string phase = "startup";
  // The check starts only from an installed copy in its own root.
  bool release_build = true;
  bool isolated_state = true;
  bool private_webview = false;
  bool auth_restored = false;
  bool resources_contained = false;
  bool sidecar_stopped = false;
  // The case's own report once it gave one.
  std::optional<core::Json> result;

  bool operator==(const UiCheckCase&) const = default;
};

// Fills the empty slot; false, leaving the installed record alone, when one is there already.
bool init_capture_check_state(UiCheckCase record);
// A copy; none while the slot is empty.
std::optional<UiCheckCase> ui_check_case();
// The installed case's number alone (what the stage flags read); none while the slot is empty.
std::optional<int> ui_check_case_number();
// Runs `change` under the record's lock; false, without calling it, when there is none.
bool update_ui_check_case(const std::function<void(UiCheckCase&)>& change);
// Empties the slot, for a test that installs a case of its own.
void clear_ui_check_case();

}  // namespace quorvil::sealed_case
