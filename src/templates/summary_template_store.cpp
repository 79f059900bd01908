/*
 * Finds, reads and updates an account's summary template files, all located from the folder of the
 * anchor path. The catalogue names the selected template; when it cannot be used, the older choice
 * file and then the state of the classic file decide between the two built-in ones.
 * ensure_selected_template_file turns that selection into a file on disk, creating or upgrading
 * built-in files but not custom ones. The functions share no data except the mutex, which none of
 * them locks, so a caller that reads and then writes must hold it across both steps.
 */
#include "templates/summary_template_store.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "core/code_points.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "summary/languages.h"
#include "templates/by_topic_structure.h"
#include "templates/prompt_templates.h"
#include "templates/summary_starter_refresh.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// Only ENOENT proves absence. A file behind a folder that denies access, for example, counts as
// existing, so callers do not try to create a new one in its place.
bool path_exists_or_unknown(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Leans the other way from path_exists_or_unknown: a failed check gives false, so a path is
// accepted only when it is known to be a regular file.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_forbidden_name_character(char32_t c) {
  // Covers the C0 controls, DEL and the C1 controls. The slash and backslash in the list below
  // keep a template name to a single path component.
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Device names that Windows file systems refuse whatever the extension.
bool is_reserved_device_stem(std::string_view stem) {
  // Names are compared in upper case, so the caller must convert the stem first.
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kNames)
    if (stem == name) return true;
  // Below, COM and LPT are reserved with one digit from 1 to 9 or with a superscript one, two or
  // three, which takes two bytes in UTF-8. "COM1" is refused, while "COM0" and "COM10" pass.
  if (stem.size() < 4 || (!stem.starts_with("COM") && !stem.starts_with("LPT"))) return false;
  const std::string_view rest = stem.substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// Whether the classic file still holds a starter (with or without its action-items line).
bool is_unedited_classic_text(const std::string& text) {
  // Expects text that has been through normalize_template_line_endings, because starters are
  // trimmed and carry no final line feed. The second comparison is tried only for text without a
  // marker line, and it normalizes the stripped starter too, since remove_action_items_marker
  // appends a line feed that would otherwise prevent a match.
  const bool has_marker = has_action_items_marker_line(text);
  for (const summary::Language& language : summary::built_in_languages()) {
    const std::string starter = builtin_summary_starter(language.code);
    if (text == starter) return true;
    if (!has_marker && text == normalize_template_line_endings(remove_action_items_marker(starter))) return true;
  }
  return false;
}

std::optional<BuiltinTemplate> read_summary_format_file(const fs::path& anchor) {
  auto bytes = read_template_bytes(anchor.parent_path() / kSummaryFormatFileName);
  if (!bytes) return std::nullopt;
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return std::nullopt;
  auto id = core::read_json<TemplateId>(*json);
  // This older file can only choose between the built-in templates, so a custom id is treated like
  // an unreadable file and the caller goes on to its next rule.
  if (!id || id->is_custom()) return std::nullopt;
  return id->builtin_template();
}

}  // namespace

std::mutex& summary_template_lock() {
  // A plain mutex is not recursive: code that already holds it must not lock it again.
  static std::mutex lock;
  return lock;
}

std::optional<fs::path> classic_summary_template_path() {
  const auto scope = storage::active_account_scope();
  if (!scope) return std::nullopt;
  return storage::user_data_dir() / storage::account_scope_for_user(*scope) / kClassicTemplateFileName;
}

fs::path starter_template_path(const fs::path& classic) {
  return builtin_summary_template_path(classic, BuiltinTemplate::Editable);
}

fs::path builtin_summary_template_path(const fs::path& anchor, BuiltinTemplate which) {
  const fs::path folder = anchor.parent_path();
  const bool editable = which == BuiltinTemplate::Editable;
  const fs::path current = editable ? anchor : folder / kTopicTemplateFileName;
  // The current name wins even when both files exist. With neither present the result is also the
  // current name, so a template created at this path does not take the legacy name.
  if (path_exists_or_unknown(current)) return current;
  const fs::path legacy = folder / (editable ? kLegacyClassicTemplateFileName : kLegacyTopicTemplateFileName);
  return is_regular(legacy) ? legacy : current;
}

std::optional<std::string> custom_template_file_name(std::string_view name) {
  // Refusing a final dot also rules out "." and "..".
  if (name.empty() || name.back() == ' ' || name.back() == '.') return std::nullopt;
  for (char32_t c : core::utf8_to_code_points(name))
    if (is_forbidden_name_character(c)) return std::nullopt;
  // The device check looks at the part before the first dot, with white space at its end removed,
  // so "con.notes" and "nul .txt" are both refused.
  std::string stem(name.substr(0, name.find('.')));
  stem = trim_trailing_whitespace(stem);
  if (is_reserved_device_stem(upper_ascii(stem))) return std::nullopt;
  std::string file(name);
  // An existing extension is kept in its own letter case: "Plan" becomes "Plan.md" and "Plan.MD"
  // stays as it is. The limit below counts bytes after this step, so a name without the extension
  // may have at most 252.
  if (file.size() < 3 || core::to_lower_ascii(file.substr(file.size() - 3)) != ".md") file += ".md";
  if (file.size() > 255) return std::nullopt;
  return file;
}

fs::path custom_template_uuid_path(const CustomTemplate& entry, const fs::path& anchor) {
  return anchor.parent_path() / kCustomTemplatesDirName / (entry.id + ".md");
}

fs::path summary_template_file_path(const CustomTemplate& entry, const fs::path& anchor) {
  // A name that gives no valid file name falls through to the id path instead of failing.
  if (entry.named_file)
    if (auto name = custom_template_file_name(entry.name)) return anchor.parent_path() / kCustomTemplatesDirName / *name;
  return custom_template_uuid_path(entry, anchor);
}

core::Result<fs::path> existing_custom_template_path(const CustomTemplate& entry, const fs::path& anchor) {
  fs::path path = summary_template_file_path(entry, anchor);
  if (!is_regular(path)) return core::fail("Summary template file is missing");
  return path;
}

core::Result<SummaryTemplates> load_summary_templates(const fs::path& anchor) {
  bool missing = false;
  auto bytes = read_template_bytes(anchor.parent_path() / kTemplateCatalogueFileName, &missing);
  if (!bytes) return core::fail("Failed to read summary templates: " + bytes.error().message);
  // An account without a catalogue is a normal state, so this is settled before parsing, which
  // would have no content to work on.
  if (missing) return SummaryTemplates{TemplateId::builtin(load_summary_format(anchor)), {}};
  auto parsed = parse_summary_templates(*bytes);
  if (!parsed) return core::fail("Failed to read summary templates: " + parsed.error().message);
  return parsed;
}

SummaryTemplates load_summary_templates_or_default(const fs::path& anchor) {
  return summary_templates_or_default(anchor, load_summary_templates(anchor));
}

SummaryTemplates summary_templates_or_default(const fs::path& anchor, core::Result<SummaryTemplates> loaded) {
  // The error is dropped here, so a caller that wants to report a damaged catalogue must look at
  // `loaded` before handing it over.
  if (loaded) return std::move(*loaded);
  return SummaryTemplates{TemplateId::builtin(load_summary_format(anchor)), {}};
}

BuiltinTemplate load_summary_format(const fs::path& anchor) {
  if (auto chosen = read_summary_format_file(anchor)) return *chosen;
  // With no recorded choice, an edit to the classic file is taken as a sign that it is in use. A
  // file that cannot be read, or still equals a starter in any built-in language, gives By topic.
  auto text = read_template_text(builtin_summary_template_path(anchor, BuiltinTemplate::Editable));
  if (!text) return BuiltinTemplate::ByTopic;
  return is_unedited_classic_text(normalize_template_line_endings(*text)) ? BuiltinTemplate::ByTopic
                                                                          : BuiltinTemplate::Editable;
}

core::Status save_summary_templates(const fs::path& anchor, const SummaryTemplates& templates) {
  const fs::path folder = anchor.parent_path();
  if (folder.empty()) return core::fail("Invalid summary template path");
  std::error_code error;
  fs::create_directories(folder, error);
  // The error code is tested because create_directories also returns false when the folder already
  // exists.
  if (error) return core::fail(error.message());
  return replace_template_file(folder / kTemplateCatalogueFileName, summary_templates_text(templates), 0600);
}

bool template_has_action_items_marker(const fs::path& anchor, BuiltinTemplate which) {
  bool missing = false;
  auto bytes = read_template_bytes(builtin_summary_template_path(anchor, which), &missing);
  // The second call asks about the editable template, which cannot enter this branch again, so the
  // recursion ends after one step.
  if (missing && which == BuiltinTemplate::ByTopic) return template_has_action_items_marker(anchor, BuiltinTemplate::Editable);
  if (!bytes || missing || !core::is_valid_utf8(*bytes)) return true;
  return has_action_items_marker_line(*bytes);
}

std::string by_topic_structure_for_prompt(const std::optional<fs::path>& anchor) {
  if (anchor) {
    if (auto text = read_template_text(builtin_summary_template_path(*anchor, BuiltinTemplate::ByTopic))) {
      // The upgrade applies to the text in memory and leaves the file as it is. If the text is
      // then over the size cap or empty without its comments, control drops to the built-in
      // structure below.
      const std::string upgraded = upgrade_by_topic_structure(*text).value_or(*text);
      if (auto sanitized = sanitize_custom_summary_template(upgraded)) return *sanitized;
    }
  }
  return core::trim_unicode_whitespace(strip_html_comments(builtin_by_topic_structure()));
}

core::Result<fs::path> ensure_selected_template_file(const fs::path& anchor, std::string_view language_code) {
  return ensure_selected_template_file(anchor, QV_TRY(load_summary_templates(anchor)), language_code);
}

core::Result<fs::path> ensure_selected_template_file(const fs::path& anchor, const SummaryTemplates& templates,
                                                     std::string_view language_code) {
  // A custom template's file is the user's own text, so a missing one is reported and not
  // recreated. The built-in cases below are reached only when the selection matches no custom
  // entry.
  if (const CustomTemplate* entry = templates.find_custom(templates.selected))
    return existing_custom_template_path(*entry, anchor);
  const BuiltinTemplate which = templates.effective_selection().builtin_template();
  const fs::path path = builtin_summary_template_path(anchor, which);
  // An existence check that fails counts as existing, so the code goes on to read the file and
  // does not create one.
  const bool exists = path_exists_or_unknown(path);
  if (which == BuiltinTemplate::Editable) {
    if (!exists) QV_TRY(create_template_file(path, builtin_summary_starter(language_code)));
    else QV_TRY(templates::refresh_unedited_summary_starter(path, language_code));
    return path;
  }
  if (!exists) {
    std::string text = builtin_by_topic_structure();
    // The By topic file is missing at this point, so the question is answered by the classic file:
    // a user who deleted the action-items line there gets a new By topic file without it.
    if (!template_has_action_items_marker(anchor, BuiltinTemplate::ByTopic)) text = remove_action_items_marker(text);
    QV_TRY(create_template_file(path, text));
    return path;
  }
  auto bytes = read_template_bytes(path);
  if (!bytes) return core::fail("Failed to read summary template: " + bytes.error().message);
  // The exact bytes that were read are passed as the expected content, not a normalized copy,
  // because the replacement goes ahead only while the file still holds them.
  if (core::is_valid_utf8(*bytes))
    if (auto upgraded = upgrade_by_topic_structure(*bytes)) QV_TRY(templates::replace_unedited_starter_file(path, *bytes, *upgraded));
  return path;
}

}  // namespace quorvil::templates
