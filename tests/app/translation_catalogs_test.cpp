// The embedded translation catalogs and the menu texts the native side reads from them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/translation_catalogs.h"
#include "app/window_title_catalog.h"
#include "summary/languages.h"

namespace quorvil::app {
namespace {

TEST(TranslationCatalogsTest, OneCatalogPerLanguageWithTheSameMenuKeys) {
  ASSERT_EQ(translation_catalog_count(), summary::built_in_languages().size());
  const auto& english = translation_catalog(0)["contextMenu"];
  ASSERT_EQ(english.size(), 22u);
  for (std::size_t i = 0; i < translation_catalog_count(); ++i) {
    SCOPED_TRACE(summary::built_in_languages()[i].code);
    const core::Json& catalog = translation_catalog(i);
    ASSERT_EQ(catalog.size(), 40u);
    const auto& menu = catalog["contextMenu"];
    ASSERT_EQ(menu.size(), english.size());
    for (const auto& [key, text] : english.items()) {
      ASSERT_TRUE(menu.contains(key)) << key;
      EXPECT_TRUE(menu[key].is_string()) << key;
    }
    EXPECT_EQ(catalog["languageNames"].size(), 12u);
    EXPECT_EQ(&translation_catalog(i), &catalog);  // parsed once
  }
}

TEST(TranslationCatalogsTest, MenuTextsAndFallbacks) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"ja", "finishRecording", "録音を終了"},
      {"fr", "showQuorvil", "Afficher Quorvil"},
      {"zh-HK", "exit", "結束"},
      {"it", "pauseRecording", "Metti in pausa la registrazione"},
      {"pt-br", "finishRecording", "Finish Recording"},  // codes match exactly
      {"", "startRecording", "Start Recording"},
      {"de", "renameSession", "renameSession"},
  };
  for (const auto& [code, key, text] : cases) EXPECT_EQ(context_menu_text(code, key), text) << code << " " << key;
}

// English titles are the declared ones; another language's are its own, and a language or a
// window without a title of its own falls back to English or to the declared title.
TEST(TranslationCatalogsTest, WindowTitlesInEachLanguage) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"en", "main", "Quorvil"},
      {"en", "chatbot", "Quorvil Chat"},
      {"en", "settings", "Settings"},
      {"en", "profile", "Profile"},
      {"en", "devtools", "Dev Tools"},
      {"en", "session-calendar", "Quorvil \u2014 Meeting calendar"},
      {"en", "recording-inactivity-warning", "Quorvil \u2014 Recording inactivity"},
      {"en", "meeting-detected", "Quorvil"},
      {"de", "main", "Quorvil"},
      {"de", "chatbot", "Quorvil-Chat"},
      {"de", "settings", "Einstellungen"},
      {"de", "profile", "Profil"},
      {"de", "devtools", "Entwicklertools"},
      {"de", "session-calendar", "Quorvil \u2014 Besprechungskalender"},
      {"ja", "settings", "設定"},
      {"xx", "profile", "Profile"},
      {"de", "context-menu", std::nullopt},
      {"de", "image-viewer-1", std::nullopt},
  };
  for (const auto& [code, label, title] : cases) EXPECT_EQ(localized_window_title(code, label), title) << code << " " << label;
}

}  // namespace
}  // namespace quorvil::app
