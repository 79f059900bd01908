// The asset table the build made from ui/: what the page declares and that every entry is
// a whole brotli stream of the file it names.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/asset_table.h"

namespace quorvil::commands {
namespace {

// Reads one entry as text. A failed read is recorded and gives an empty string, so the caller's
// own checks still run without touching a missing value.
std::string text_of(const AssetProvider& assets, std::string_view key) {
  auto bytes = assets.get(key);
  EXPECT_TRUE(bytes) << key;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Counts the places where the text occurs. Each search starts one character after the last hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
size_t count(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(EmbeddedAssetTableTest, ThePageLoadsOneScriptAndOneStyleSheetIntoRoot) {
  AssetProvider assets(embedded_asset_table());
  auto page = text_of(assets, "/index.html");
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "type=\"module\""), 1u);
  EXPECT_EQ(count(page, "rel=\"stylesheet\""), 1u);
  EXPECT_TRUE(assets.global_hashes().empty()) << "the page holds no inline script";

  // The script and the style sheet it names are in the table, with content hashes.
  auto src = page.substr(page.find("src=\"") + 5);
  // The text now starts just after the opening quote of src, and cutting at the next quote leaves
  // the bare path.
  src = src.substr(0, src.find('"'));
  EXPECT_TRUE(src.starts_with("/assets/index-") && src.ends_with(".js")) << src;
  EXPECT_TRUE(assets.contains(src));
  // 30 is the length of the searched text, which moves the start to the first character of the
  // path. The attributes must stand in exactly this order for the search to match.
  auto href = page.substr(page.find("stylesheet\" crossorigin href=\"") + 30);
  href = href.substr(0, href.find('"'));
  EXPECT_TRUE(href.starts_with("/assets/") && href.ends_with(".css")) << href;
  auto css = text_of(assets, href);
  // Fonts come from the table, never from the network, and show system fonts until loaded.
  EXPECT_EQ(css.find("http://"), std::string::npos);
  EXPECT_EQ(css.find("https://"), std::string::npos);
  // Equal counts mean one swap rule for each font face, so a face added without it fails here.
  EXPECT_EQ(count(css, "@font-face"), count(css, "font-display:swap"));
}

TEST(EmbeddedAssetTableTest, EveryEntryIsAWholeStreamOfItsFile) {
  auto table = embedded_asset_table();
  AssetProvider assets(table);
  // The lower bound catches a nearly empty table, for which the loop below would prove little.
  ASSERT_GT(table.entries.size(), 100u);
  std::string_view previous;
  for (const auto& entry : table.entries) {
    EXPECT_TRUE(entry.key.starts_with("/")) << entry.key;
    // Strictly less, so a repeated key fails just as a misplaced one does. The first comparison is
    // with an empty text, which sorts before any key.
    EXPECT_LT(previous, entry.key) << "keys are sorted and unique";
    previous = entry.key;
    auto bytes = assets.get(entry.key);
    ASSERT_TRUE(bytes) << entry.key << ": " << bytes.error().message;
    // The provider hands back the unpacked bytes, so a cut-off stream shows up as a difference
    // from the recorded original size.
    EXPECT_EQ(bytes->size(), entry.original_size) << entry.key;
  }
  for (const char* file : {"/fonts/README.md", "/fonts/licenses/plus-jakarta-sans.txt", "/fonts/licenses/noto-sans-sc.txt",
                           "/fonts/licenses/noto-serif-sc.txt", "/fonts/licenses/jetbrains-mono.txt", "/quorvil.svg"}) {
    EXPECT_TRUE(assets.contains(file)) << file;
  }
  // The last part of a font's file name varies with the build, so only the start and the ending
  // are matched, such as "/assets/noto-sans-sc-latin-wght-normal-" and ".woff2".
  for (std::string family : {"plus-jakarta-sans", "noto-sans-sc", "noto-serif-sc", "jetbrains-mono"}) {
    auto prefix = "/assets/" + family + "-latin-wght-normal-";
    EXPECT_TRUE(std::any_of(table.entries.begin(), table.entries.end(), [&](const EmbeddedAsset& e) {
      return e.key.starts_with(prefix) && e.key.ends_with(".woff2");
    })) << family;
  }
  // Keys are matched with their exact capitals, and an absent key is an error, not an empty file.
  EXPECT_FALSE(assets.contains("/INDEX.HTML"));
  EXPECT_FALSE(assets.get("/missing"));
}

}  // namespace
}  // namespace quorvil::commands
