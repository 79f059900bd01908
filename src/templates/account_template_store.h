// The signed-in account's template store as the template commands reach it: the anchor with
// the filename migrations applied, the catalogue, the selected custom template's file, and
// whether the selected template places the action items.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "templates/meeting_template.h"
#include "templates/template_catalogue.h"

namespace quorvil::templates {

// The caller holds summary_template_lock() and runs its store operation right after. "Not
// signed in" without an account; the migrations run first (a failed filename migration is
// logged and the store used as it is).
core::Result<std::filesystem::path> open_account_template_store();

// The opened store and its catalogue, read once: as the filename migration left it, or read
// again when the migration failed (the read's own error when that fails too).
struct OpenedTemplateStore {
  std::filesystem::path anchor;
  core::Result<SummaryTemplates> templates;
};
core::Result<OpenedTemplateStore> open_account_template_catalogue();

// Signed out: {"selected":"byTopic","custom":[]} without taking the lock. Else the catalogue.
core::Result<SummaryTemplates> load_account_summary_templates();

// The selected custom template's file ("Select a custom template to edit." for a built-in
// one, "Summary template file is missing"); the lock is released before this answers.
core::Result<std::filesystem::path> selected_custom_template_path();

// A new meeting's record of the account's selected template (an unreadable catalogue gives
// load_summary_format()'s choice). "Not signed in" without an account.
core::Result<MeetingTemplate> prepare_meeting_summary_template();

// Whether the signed-in account's selected template places the action items: true signed out
// or when its file cannot be read. Takes no lock and migrates nothing.
bool load_selected_summary_template();

}  // namespace quorvil::templates
