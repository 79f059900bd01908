/*
 * Parses each embedded JSON catalog when it is first asked for and looks texts up in it by a path
 * of keys. A language code becomes a position in the built-in language table, and the same
 * position picks the catalog, so both must keep one order. The parsed catalogs sit in one static
 * array and are not changed after parsing, which keeps the returned views valid while the program
 * runs.
 */
#include "app/translation_catalogs.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/fatal.h"
#include "summary/languages.h"

namespace quorvil::app {
namespace generated {
extern const std::string_view kTranslationCatalogs[];
extern const std::size_t kTranslationCatalogCount;
}  // namespace generated

namespace {

struct ParsedCatalog {
  std::once_flag parsed;
  core::Json json;
};

core::Json parse_catalog(std::size_t position) {
  try {
    return core::Json::parse(generated::kTranslationCatalogs[position]);
  } catch (const std::exception& e) {
    core::fatal_error(std::string("Invalid translation catalog: ") + e.what());
  }
}

// Gives nullptr for a missing key, for a step into something other than an object, and for a final
// value that is not a string.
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

std::size_t translation_catalog_count() { return generated::kTranslationCatalogCount; }

const core::Json& translation_catalog(std::size_t position) {
  static const std::unique_ptr<ParsedCatalog[]> catalogs(new ParsedCatalog[generated::kTranslationCatalogCount]);
  if (position >= generated::kTranslationCatalogCount) core::fatal_error("No translation catalog at that position");
  ParsedCatalog& catalog = catalogs[position];
  // Threads asking for the same catalog at once wait for a single parse; a request for another
  // catalog has its own flag.
  std::call_once(catalog.parsed, [&] { catalog.json = parse_catalog(position); });
  return catalog.json;
}

std::optional<std::string_view> catalog_text(std::string_view code, std::initializer_list<std::string_view> path) {
  const auto table = summary::built_in_languages();
  // A code missing from the table leaves this at 0, so the first lookup already reads the fallback
  // catalog.
  std::size_t position = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].code == code) {
      position = i;
      break;
    }
  if (position < translation_catalog_count())
    if (const std::string* text = text_at(translation_catalog(position), path)) return *text;
  if (translation_catalog_count() > 0)
    if (const std::string* text = text_at(translation_catalog(0), path)) return *text;
  return std::nullopt;
}

// The last resort is a view of the caller's own `key`, so the result must not outlive that text.
std::string_view context_menu_text(std::string_view code, std::string_view key) {
  return catalog_text(code, {"contextMenu", key}).value_or(key);
}

}  // namespace quorvil::app
