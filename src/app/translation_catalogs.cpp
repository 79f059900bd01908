#include "app/translation_catalogs.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/fatal.h"
#include "summary/languages.h"

namespace quorvil::app {
namespace generated {
extern const std::string_view kTranslationCatalogs[];
extern const std::size_t kTranslationCatalogCount;
}  // namespace generated

namespace {

std::vector<core::Json> parse_catalogs() {
  std::vector<core::Json> catalogs;
  catalogs.reserve(generated::kTranslationCatalogCount);
  for (std::size_t i = 0; i < generated::kTranslationCatalogCount; ++i) {
    try {
      catalogs.push_back(core::Json::parse(generated::kTranslationCatalogs[i]));
    } catch (const std::exception& e) {
      core::fatal_error(std::string("Invalid translation catalog: ") + e.what());
    }
  }
  return catalogs;
}

const std::string* menu_text(const core::Json& catalog, std::string_view key) {
  auto section = catalog.find("contextMenu");
  if (section == catalog.end() || !section->is_object()) return nullptr;
  auto text = section->find(key);
  if (text == section->end() || !text->is_string()) return nullptr;
  return &text->get_ref<const std::string&>();
}

}  // namespace

std::span<const core::Json> translation_catalogs() {
  static const std::vector<core::Json> catalogs = parse_catalogs();
  return catalogs;
}

std::string_view context_menu_text(std::string_view code, std::string_view key) {
  const auto catalogs = translation_catalogs();
  const auto table = summary::built_in_languages();
  std::size_t position = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].code == code) {
      position = i;
      break;
    }
  if (position < catalogs.size())
    if (const std::string* text = menu_text(catalogs[position], key)) return *text;
  if (!catalogs.empty())
    if (const std::string* text = menu_text(catalogs.front(), key)) return *text;
  return key;
}

}  // namespace quorvil::app
