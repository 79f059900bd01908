// The translation catalogs of the twelve interface languages, the same JSON documents the
// front end renders. The native side reads the "contextMenu" section, for the menus it builds
// itself, and the windows' titles.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace quorvil::app {

// The catalogs in language-table order. Each is parsed on first use, so that a process holds
// only the languages it shows; read-only afterwards. `position` is below the count.
std::size_t translation_catalog_count();
const core::Json& translation_catalog(std::size_t position);

// The menu text of `key` in the language whose code equals `code` exactly; English when the
// code or the key is unknown there; the key itself when no catalog has it.
std::string_view context_menu_text(std::string_view code, std::string_view key);

// The text at `path` (section, then keys) in the language whose code equals `code` exactly,
// else in English; nullopt when neither has a text there.
std::optional<std::string_view> catalog_text(std::string_view code, std::initializer_list<std::string_view> path);

}  // namespace quorvil::app
