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

const std::string* text_at(const core::Json& catalog, std::initializer_list<std::string_view> path) {
  const core::Json* node = &catalog;
  for (std::string_view key : path) {
    if (!node->is_object()) return nullptr;
    auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node->is_string() ? &node->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::span<const core::Json> translation_catalogs() {
  static const std::vector<core::Json> catalogs = parse_catalogs();
  return catalogs;
}

std::optional<std::string_view> catalog_text(std::string_view code, std::initializer_list<std::string_view> path) {
  const auto catalogs = translation_catalogs();
  const auto table = summary::built_in_languages();
  std::size_t position = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].code == code) {
      position = i;
      break;
    }
  if (position < catalogs.size())
    if (const std::string* text = text_at(catalogs[position], path)) return *text;
  if (!catalogs.empty())
    if (const std::string* text = text_at(catalogs.front(), path)) return *text;
  return std::nullopt;
}

std::string_view context_menu_text(std::string_view code, std::string_view key) {
  return catalog_text(code, {"contextMenu", key}).value_or(key);
}

}  // namespace quorvil::app
