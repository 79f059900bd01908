// The embedded translation catalogs and the menu texts the native side reads from them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/translation_catalogs.h"
#include "summary/languages.h"

namespace quorvil::app {
namespace {

TEST(TranslationCatalogsTest, OneCatalogPerLanguageWithTheSameMenuKeys) {
  const auto catalogs = translation_catalogs();
  ASSERT_EQ(catalogs.size(), summary::built_in_languages().size());
  const auto& english = catalogs.front()["contextMenu"];
  ASSERT_EQ(english.size(), 22u);
  for (std::size_t i = 0; i < catalogs.size(); ++i) {
    SCOPED_TRACE(summary::built_in_languages()[i].code);
    ASSERT_EQ(catalogs[i].size(), 39u);
    const auto& menu = catalogs[i]["contextMenu"];
    ASSERT_EQ(menu.size(), english.size());
    for (const auto& [key, text] : english.items()) {
      ASSERT_TRUE(menu.contains(key)) << key;
      EXPECT_TRUE(menu[key].is_string()) << key;
    }
    EXPECT_EQ(catalogs[i]["languageNames"].size(), 12u);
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

}  // namespace
}  // namespace quorvil::app
