// Adding a custom summary template: its file named after the typed name, a first text in the
// interface language, its catalogue entry (selected at once), then the file opened for editing.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "settings/settings_state.h"
#include "templates/template_catalogue.h"

namespace quorvil::template_commands {

// {"templates": the saved catalogue, "editorOpened": bool}. The codes
// "summary_template_invalid_name" and "summary_template_name_exists" are for the front end to
// translate; nothing is written when they are answered.
core::Result<core::Json> create_summary_template(settings::SettingsState& settings, const std::string& name,
                                                 templates::TemplateSource source);

}  // namespace quorvil::template_commands
