// The configuration steps of the start, in the order the start runs them: settings and the
// developer-mode flag; speech-settings migration and the runtime configuration record;
// sidecar settings; the tool registry; the account (token store, migration, restore).
#pragma once

#include "app/startup_context.h"

namespace quorvil::app {

void step_load_settings(StartupContext& context);
void step_speech_settings(StartupContext& context);
void step_sidecar_config(StartupContext& context);
void step_tool_registry(StartupContext& context);
void step_account(StartupContext& context);

}  // namespace quorvil::app
