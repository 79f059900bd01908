#include "templates/summary_template_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "core/text.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// A name usable as one file name in the templates folder, with ".md" added when missing.
std::optional<std::string> custom_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    return std::nullopt;
  if (name.back() == '.' || name.back() == ' ') return std::nullopt;
  std::string file = name;
  if (file.size() < 3 || core::to_lower_ascii(file.substr(file.size() - 3)) != ".md") file += ".md";
  if (file.size() > 255) return std::nullopt;
  return file;
}

}  // namespace

std::mutex& summary_template_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<fs::path> classic_summary_template_path() {
  const auto scope = sessions::active_account_scope();
  if (!scope) return std::nullopt;
  return sessions::user_data_dir() / sessions::account_scope_for_user(*scope) / kClassicTemplateFileName;
}

fs::path starter_template_path(const fs::path& classic) {
  struct stat status{};
  if (::stat(classic.c_str(), &status) == 0 || errno != ENOENT) return classic;
  const fs::path legacy = classic.parent_path() / kLegacyClassicTemplateFileName;
  std::error_code error;
  if (fs::is_regular_file(legacy, error)) return legacy;
  return classic;
}

core::Result<SummaryTemplates> load_summary_templates(const fs::path& classic) {
  const fs::path path = classic.parent_path() / kTemplateCatalogueFileName;
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  if (!in) {
    if (!fs::exists(path, error) && !error) return SummaryTemplates{};
    return core::fail("Failed to read summary templates: " + std::string(std::strerror(errno)));
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const auto json = nlohmann::json::parse(text);
    SummaryTemplates out;
    if (auto it = json.find("selected"); it != json.end() && it->is_string()) out.selected = it->get<std::string>();
    if (auto it = json.find("custom"); it != json.end() && it->is_array()) {
      for (const auto& entry : *it) {
        CustomTemplate custom;
        custom.id = entry.at("id").get<std::string>();
        custom.name = entry.value("name", std::string());
        custom.source = entry.value("source", std::string());
        custom.named_file = entry.value("named_file", false);
        out.custom.push_back(std::move(custom));
      }
    }
    return out;
  } catch (const std::exception& e) {
    return core::fail(std::string("Failed to read summary templates: ") + e.what());
  }
}

std::optional<fs::path> summary_template_file_path(const CustomTemplate& entry, const fs::path& classic) {
  const fs::path folder = classic.parent_path() / kCustomTemplatesDirName;
  if (entry.named_file)
    if (auto name = custom_file_name(entry.name)) return folder / *name;
  // The id comes from a file the user may edit: only a real UUID names a file.
  auto id = core::canonical_uuid(entry.id);
  if (!id) return std::nullopt;
  return folder / (*id + ".md");
}

}  // namespace quorvil::templates
