/*
 * Opens the signed-in account's template folder and answers questions about its catalogue. Loading
 * the catalogue, finding the selected file and preparing a meeting's template take
 * summary_template_lock() and go through open_account_template_catalogue(), which cleans up and
 * migrates before it hands the catalogue over. load_selected_summary_template() goes straight to
 * the files instead, so it may meet names that no migration has touched yet.
 */
#include "templates/account_template_store.h"

#include "core/log.h"
#include "storage/account_scope.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"
#include "templates/template_migrations.h"

namespace quorvil::templates {

core::Result<OpenedTemplateStore> open_account_template_catalogue() {
  auto anchor = classic_summary_template_path();
  if (!anchor) return core::fail("Not signed in");
  // The caller holds the lock every writer of these two folders takes.
  remove_leftover_temporary_files(anchor->parent_path());
  remove_leftover_temporary_files(anchor->parent_path() / kCustomTemplatesDirName);
  migrate_builtin_template_names(*anchor);
  auto migrated = migrate_custom_template_filenames(*anchor);
  if (migrated) return OpenedTemplateStore{*anchor, std::move(migrated)};
  core::log::warn("summary_template", "Could not migrate custom summary template filenames",
                  {{"error", migrated.error().message}});
  // The failed migration left no catalogue to pass on, so it is read here. An error of this read
  // travels inside templates while the open itself succeeds, which lets
  // prepare_meeting_summary_template() still fall back to a default.
  return OpenedTemplateStore{*anchor, load_summary_templates(*anchor)};
}

core::Result<std::filesystem::path> open_account_template_store() {
  auto opened = QV_TRY(open_account_template_catalogue());
  return std::move(opened.anchor);
}

core::Result<SummaryTemplates> load_account_summary_templates() {
  if (!storage::active_account_scope()) return SummaryTemplates{TemplateId::builtin(BuiltinTemplate::ByTopic), {}};
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  return std::move(opened.templates);
}

core::Result<std::filesystem::path> selected_custom_template_path() {
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  // The entry found below points into this local catalogue, so it has to stay alive until the path
  // is built.
  const SummaryTemplates templates = QV_TRY(std::move(opened.templates));
  if (const CustomTemplate* entry = templates.find_custom(templates.selected))
    return existing_custom_template_path(*entry, opened.anchor);
  return core::fail("Select a custom template to edit.");
}

core::Result<MeetingTemplate> prepare_meeting_summary_template() {
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  return build_meeting_summary_template(opened.anchor,
                                        summary_templates_or_default(opened.anchor, std::move(opened.templates)));
}

bool load_selected_summary_template() {
  const auto anchor = classic_summary_template_path();
  if (!anchor) return true;
  auto templates = load_summary_templates(*anchor);
  // Without a readable catalogue there is no selection to follow, so load_summary_format() names
  // the built-in template to check.
  if (!templates) return template_has_action_items_marker(*anchor, load_summary_format(*anchor));
  if (const CustomTemplate* entry = templates->find_custom(templates->selected)) {
    auto text = read_template_text(summary_template_file_path(*entry, *anchor));
    return !text || has_action_items_marker_line(*text);
  }
  return template_has_action_items_marker(*anchor, templates->effective_selection().builtin_template());
}

}  // namespace quorvil::templates
