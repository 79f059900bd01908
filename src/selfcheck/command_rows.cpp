// The command rows of the area "In-app acceptance check": the fixture commands the in-app
// self-checks' page drivers call to have their steps judged.
#include "selfcheck/command_rows.h"

#include "selfcheck/chat/fixture_command.h"
#include "selfcheck/chat/ui_progress_command.h"
#include "selfcheck/native_import/import_fixture_command.h"
#include "selfcheck/recording_ui/recording_ui_fixture_command.h"
#include "selfcheck/session_workflows/workflow_fixture_command.h"
#include "selfcheck/settings_recovery/settings_fixture_command.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture_command.h"

namespace quorvil::selfcheck {

// Hands out a view of one table built at compile time, so a call does no work and callers share
// the same rows. Each row ties a command name to the function that answers it and to the names of
// its arguments; these are plain strings, so a change here has to be matched by whoever sends the
// command.
std::span<const commands::CommandBinding> command_rows() {
  // Static storage keeps the rows alive after the return; the span owns nothing and would dangle
  // over a local table. The progress command alone takes "phase" and "snapshot" where the other
  // six take "step" and "observed".
  static constexpr auto kRows = commands::rows(
      commands::bind<"standalone_ui_fixture", &chat::standalone_ui_fixture, "step", "observed", "window",
                     "app">(),
      commands::bind<"standalone_ui_progress", &chat::standalone_ui_progress, "phase", "snapshot",
                     "window", "app">(),
      commands::bind<"standalone_session_workflow_fixture",
                     &session_workflows::standalone_session_workflow_fixture, "step", "observed", "window",
                     "app">(),
      commands::bind<"standalone_settings_recovery_fixture",
                     &settings_recovery::standalone_settings_recovery_fixture, "step", "observed",
                     "window", "app">(),
      commands::bind<"standalone_recording_ui_fixture", &standalone_recording_ui_fixture, "step",
                     "observed", "window", "app">(),
      commands::bind<"standalone_whole_monitor_fixture", &standalone_whole_monitor_fixture, "step",
                     "observed", "window", "app">(),
      commands::bind<"standalone_native_import_fixture",
                     &native_import::standalone_native_import_fixture, "step", "observed", "window",
                     "app">());
  return kRows;
}

}  // namespace quorvil::selfcheck
