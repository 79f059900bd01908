/*
 * Reads and changes the account's selected summary template and opens it for the user. The two
 * setters hold the template lock from loading the catalogue to saving, so neither can overwrite
 * the other's change with stale data. The action items switch works on the template's text: the
 * pure function template_text_with_action_items computes the new text, and the file is written
 * only when that differs.
 */
#include "template_commands/summary_template_commands.h"

#include <sys/stat.h>

#include "core/text.h"
#include "platform/desktop_open/desktop_open.h"
#include "summary/languages.h"
#include "templates/account_template_store.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;
using namespace templates;

// Where a write to the template lands: through a symbolic link to the user's real file.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  fs::path resolved = fs::canonical(file, error);
  return error ? file : resolved;
}

unsigned file_mode_or_default(const fs::path& file) {
  struct stat status{};
  // A file that cannot be examined gets owner-only access. Otherwise the mask strips the file type
  // and keeps the permission bits: 0100644 gives 0644.
  if (::stat(file.c_str(), &status) != 0) return 0600;
  return status.st_mode & 07777;
}

}  // namespace

std::string interface_language(settings::SettingsState& settings) {
  std::lock_guard lock(settings.mutex());
  return settings.locked_settings().language;
}

core::Result<core::Json> get_summary_templates() {
  return summary_templates_json(QV_TRY(load_account_summary_templates()));
}

core::Status set_summary_template(const TemplateId& id) {
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  SummaryTemplates templates = QV_TRY(std::move(opened.templates));
  // Only custom ids are looked up, so an id that is not custom is selected without a check.
  if (id.is_custom() && !templates.find_custom(id)) return core::fail("Summary template does not exist");
  templates.selected = id;
  return save_summary_templates(opened.anchor, templates);
}

core::Result<std::string> open_summary_template() {
  const fs::path path = QV_TRY(selected_custom_template_path());
  if (auto opened = platform::open_with_default_application(path); !opened)
    return core::fail("Failed to open summary template: " + opened.error().message);
  return path.string();
}

core::Status reveal_summary_template() {
  const fs::path path = QV_TRY(selected_custom_template_path());
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return core::fail("Failed to show summary template in folder: " + error.message());
  platform::show_in_file_manager(canonical);
  return core::ok();
}

bool get_summary_template_action_items() { return load_selected_summary_template(); }

std::string template_text_with_action_items(const std::string& text, bool value) {
  if (!value) return remove_action_items_marker(text);
  // A text that already has the marker line is returned byte for byte, which lets the caller skip
  // the write.
  if (has_action_items_marker_line(text)) return text;
  const std::string current = normalize_template_line_endings(text);
  for (const summary::Language& language : summary::built_in_languages()) {
    const std::string starter = builtin_summary_starter(language.code);
    // A text equal to a built-in starter without its marker gets that starter back, with the
    // marker in its original place. Line endings are normalized on both sides, so a CRLF copy
    // matches too.
    if (current == normalize_template_line_endings(remove_action_items_marker(starter))) return starter;
  }
  // Any other text gets the marker at its end: "Notes \n" becomes "Notes", a blank line and the
  // marker line.
  return trim_trailing_whitespace(text) + "\n\n{{action_items}}\n";
}

core::Status set_summary_template_action_items(settings::SettingsState& settings, bool value) {
  // Taken before the template lock, so the settings mutex is already released and the two are not
  // held together.
  const std::string language = interface_language(settings);
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  const SummaryTemplates templates = QV_TRY(std::move(opened.templates));
  const fs::path file = QV_TRY(ensure_selected_template_file(opened.anchor, templates, language));
  auto text = read_template_bytes(file);
  if (!text) return core::fail("Failed to read summary template: " + text.error().message);
  // Checked before the text is edited, so a file in another encoding is refused and stays as it
  // was.
  if (!core::is_valid_utf8(*text)) return core::fail("Failed to read summary template: stream did not contain valid UTF-8");
  const std::string updated = template_text_with_action_items(*text, value);
  if (updated == *text) return core::ok();
  const fs::path target = write_target(file);
  if (auto written = replace_template_file(target, updated, file_mode_or_default(target)); !written)
    return core::fail("Failed to write summary template: " + written.error().message);
  return core::ok();
}

}  // namespace quorvil::template_commands
