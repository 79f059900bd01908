// The front end's access to the signed-in account's summary templates: listing them, choosing
// one, opening or revealing the chosen custom template's file, and switching the action items
// of the chosen template on or off. All run inside the command dispatcher.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "settings/settings_state.h"
#include "templates/template_catalogue.h"

namespace quorvil::template_commands {

// The catalogue in its file's form.
core::Result<core::Json> get_summary_templates();
core::Status set_summary_template(const templates::TemplateId& id);
// The opened file's path.
core::Result<std::string> open_summary_template();
core::Status reveal_summary_template();
bool get_summary_template_action_items();
core::Status set_summary_template_action_items(settings::SettingsState& settings, bool value);

// The interface language, read under the settings' own lock.
std::string interface_language(settings::SettingsState& settings);

// The template text with the action items switched on or off (an unedited starter that only
// lost its marker gets it back where the starter has it).
std::string template_text_with_action_items(const std::string& text, bool value);

}  // namespace quorvil::template_commands
