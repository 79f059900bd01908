// Where the signed-in account's summary templates lie and how they are read and written. The
// store's anchor is the classic template file in the account's data folder; the By topic
// file, the catalogue "summary-templates.json", the legacy choice "summary-format.json" and
// the custom template folder "summary-templates/" lie beside it. Every read-modify-write of
// these files holds summary_template_lock().
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "templates/template_catalogue.h"

namespace quorvil::templates {

inline constexpr std::string_view kClassicTemplateFileName = "summary-template-quorvil-classic.md";
inline constexpr std::string_view kTopicTemplateFileName = "summary-template-quorvil-topic.md";
inline constexpr std::string_view kLegacyClassicTemplateFileName = "summary-template.md";
inline constexpr std::string_view kLegacyTopicTemplateFileName = "summary-template-by-topic.md";
inline constexpr std::string_view kTemplateCatalogueFileName = "summary-templates.json";
inline constexpr std::string_view kSummaryFormatFileName = "summary-format.json";
inline constexpr std::string_view kCustomTemplatesDirName = "summary-templates";

std::mutex& summary_template_lock();

// <user data>/<account folder>/summary-template-quorvil-classic.md; none when signed out.
std::optional<std::filesystem::path> classic_summary_template_path();

// The classic starter path when that file exists (or its existence cannot be checked), else
// the older name when a regular file of that name exists, else the classic path.
std::filesystem::path starter_template_path(const std::filesystem::path& classic);

// The built-in template's file: its current name, or the legacy name when only a regular file
// of that name exists (a failed existence check counts as existing).
std::filesystem::path builtin_summary_template_path(const std::filesystem::path& anchor, BuiltinTemplate which);

// The file name a custom template's name gives (".md" added unless it ends so); none for
// names no file system of the users' accepts.
std::optional<std::string> custom_template_file_name(std::string_view name);

std::filesystem::path custom_template_uuid_path(const CustomTemplate& entry, const std::filesystem::path& anchor);
// The named file when `named_file` is set and the name gives a file name, else the id file.
std::filesystem::path summary_template_file_path(const CustomTemplate& entry, const std::filesystem::path& anchor);
// That path when it is a regular file; else "Summary template file is missing".
core::Result<std::filesystem::path> existing_custom_template_path(const CustomTemplate& entry,
                                                                  const std::filesystem::path& anchor);

// A missing catalogue selects load_summary_format() with no custom templates. Other failures:
// "Failed to read summary templates: {}".
core::Result<SummaryTemplates> load_summary_templates(const std::filesystem::path& anchor);
// The catalogue, or on any failure load_summary_format() with no custom templates.
SummaryTemplates load_summary_templates_or_default(const std::filesystem::path& anchor);
// The same for a catalogue already read.
SummaryTemplates summary_templates_or_default(const std::filesystem::path& anchor, core::Result<SummaryTemplates> loaded);

// The legacy choice file, else "editable" when the classic file was edited, else "byTopic".
BuiltinTemplate load_summary_format(const std::filesystem::path& anchor);

// Replaces the catalogue in one rename ("Invalid summary template path", the system's text,
// "failed to persist temporary file: {}").
core::Status save_summary_templates(const std::filesystem::path& anchor, const SummaryTemplates& templates);

// Whether the built-in template's file places the action items (true when unreadable; a
// missing By topic file defers to the classic one).
bool template_has_action_items_marker(const std::filesystem::path& anchor, BuiltinTemplate which);

// The By topic structure as the summary prompt receives it (the built-in one without an
// anchor or when the file is unusable).
std::string by_topic_structure_for_prompt(const std::optional<std::filesystem::path>& anchor);

// The selected template's file, a missing built-in one created in this language first.
core::Result<std::filesystem::path> ensure_selected_template_file(const std::filesystem::path& anchor,
                                                                  std::string_view language_code);
// The same for the catalogue the caller has just read under the templates' lock.
core::Result<std::filesystem::path> ensure_selected_template_file(const std::filesystem::path& anchor,
                                                                  const SummaryTemplates& templates,
                                                                  std::string_view language_code);

}  // namespace quorvil::templates
