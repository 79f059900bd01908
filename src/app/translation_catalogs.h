// The translation catalogs of the twelve interface languages, the same JSON documents the
// front end renders. The native side reads the "contextMenu" section, for the menus it builds
// itself, and the windows' titles.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "core/json.h"

namespace quorvil::app {

// Parsed on first use, in language-table order; read-only afterwards.
std::span<const core::Json> translation_catalogs();

// The menu text of `key` in the language whose code equals `code` exactly; English when the
// code or the key is unknown there; the key itself when no catalog has it.
std::string_view context_menu_text(std::string_view code, std::string_view key);

// The text at `path` (section, then keys) in the language whose code equals `code` exactly,
// else in English; nullopt when neither has a text there.
std::optional<std::string_view> catalog_text(std::string_view code, std::initializer_list<std::string_view> path);

}  // namespace quorvil::app
