// The UI self-check's process-wide records, as the agent client reads them: the state made
// when the process runs a UI self-check (its own agent server's port, its data root, its mode
// and phase), and the run record made once a self-check has been set up. Both are absent in a
// normal run; the self-check (and tests) install them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvil::app {

struct UiCheckState {
  std::uint16_t sidecar_port = 0;
  std::filesystem::path data_root;
  int mode = 0;
  int phase = 0;
  std::optional<std::int64_t> account_id;  // the account the check runs for

  bool operator==(const UiCheckState&) const = default;
};

struct UiCheckRunRecord {
  bool model_actions_forbidden = false;
  int mode = 0;
  std::filesystem::path data_root;

  bool operator==(const UiCheckRunRecord&) const = default;
};

// A copy taken under the record's lock; none when it does not exist.
std::optional<UiCheckState> ui_check_state();
std::optional<UiCheckRunRecord> ui_check_run_record();

// Installs (or, with none, removes) the record.
void install_ui_check_state(std::optional<UiCheckState> state);
void install_ui_check_run_record(std::optional<UiCheckRunRecord> record);

}  // namespace quorvil::app
