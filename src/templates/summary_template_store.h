// Where the signed-in account's summary templates lie: the classic starter file in the
// account's data folder, the catalogue "summary-templates.json" beside it and the custom
// template files in "summary-templates/". Every read-modify-write of these files holds
// summary_template_lock().
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::templates {

inline constexpr std::string_view kClassicTemplateFileName = "summary-template-quorvil-classic.md";
inline constexpr std::string_view kLegacyClassicTemplateFileName = "summary-template.md";
inline constexpr std::string_view kTemplateCatalogueFileName = "summary-templates.json";
inline constexpr std::string_view kCustomTemplatesDirName = "summary-templates";

std::mutex& summary_template_lock();

// <user data>/<account folder>/summary-template-quorvil-classic.md; none when signed out.
std::optional<std::filesystem::path> classic_summary_template_path();

// The classic starter path when that file exists (or its existence cannot be checked), else
// the older name when a regular file of that name exists, else the classic path.
std::filesystem::path starter_template_path(const std::filesystem::path& classic);

struct CustomTemplate {
  std::string id;
  std::string name;
  std::string source;
  bool named_file = false;
};

struct SummaryTemplates {
  std::optional<std::string> selected;
  std::vector<CustomTemplate> custom;
};

// The catalogue beside the classic path; a missing file is an empty catalogue. Other failures:
// "Failed to read summary templates: {}".
core::Result<SummaryTemplates> load_summary_templates(const std::filesystem::path& classic);

// The custom template's file in "summary-templates/": named after the name when `named_file`
// is set and the name gives a usable file name, else after the id; none for an id that is no
// UUID.
std::optional<std::filesystem::path> summary_template_file_path(const CustomTemplate& entry, const std::filesystem::path& classic);

}  // namespace quorvil::templates
