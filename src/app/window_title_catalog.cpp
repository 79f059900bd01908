/*
 * Maps window labels to paths in the translation catalogs and registers a callback that turns a
 * label into a title. The callback reads the language anew on each call, so a language change
 * shows in the next title asked for.
 */
#include "app/window_title_catalog.h"

#include <initializer_list>
#include <memory>

#include "app/translation_catalogs.h"
#include "desktop/window_titles.h"
#include "settings/language_commands.h"

namespace quorvil::app {
namespace {

struct TitleSource {
  std::string_view label;
  std::initializer_list<std::string_view> path;
};

// The utility windows carry the names their menu items give them; the product's name is the
// same in every language.
const TitleSource kTitles[] = {
    {"main", {"appName"}},
    {"meeting-detected", {"appName"}},
    {"chatbot", {"chatbot", "windowTitle"}},
    {"settings", {"contextMenu", "settings"}},
    {"profile", {"contextMenu", "profile"}},
    {"devtools", {"contextMenu", "devTools"}},
    {"session-calendar", {"calendar", "windowTitle"}},
    {"recording-inactivity-warning", {"recordingInactivity", "windowTitle"}},
};

}  // namespace

std::optional<std::string> localized_window_title(std::string_view code, std::string_view label) {
  // The first row with the label decides: if its path has no text, the search ends with nullopt
  // instead of trying further rows.
  for (const auto& source : kTitles) {
    if (source.label != label) continue;
    if (auto text = catalog_text(code, source.path)) return std::string(*text);
    return std::nullopt;
  }
  return std::nullopt;
}

void install_window_titles(host::AppHandle app) {
  auto titles = std::make_shared<desktop::WindowTitles>();
  titles->text = [app](std::string_view label) {
    // Without a registered configuration an empty code is looked up, and a code the language table
    // lacks gets the fallback catalog's title.
    auto config = app.states->try_state<settings::ConfigWrapper>();
    return localized_window_title(config ? settings::current_language(*config) : std::string(), label);
  };
  app.states->manage(titles);
}

}  // namespace quorvil::app
