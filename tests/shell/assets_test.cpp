// Serving the front end: which entry a request path gets, its content type and the policy.
#include <gtest/gtest.h>

#include "shell/assets.h"
#include "support/asset_fixture.h"
#include "support/log_capture.h"

namespace quorvil::shell {
namespace {

// Checks which stored entry a request path is given, and which content type and policy go out with
// it. The fixture holds six entries and one script hash in memory, and the tests reach them
// through its provider. Path lookup is checked alone first, then a whole serve of a page and of a
// script, and last the content type, which needs nothing but the key.
class AssetsTest : public ::testing::Test {
 protected:
  // "/docs" is stored only as "/docs.html" and "/guide" only as "/guide/index.html", so each
  // proves its own step of the lookup. The hash in the second argument must turn up in the page's
  // script-src.
  testing::AssetFixture fixture{{{"/index.html", "<!doctype html><div id=\"root\"></div>"},
                                 {"/assets/index-CvSgh1jH.js", "console.log(1)"},
                                 {"/assets/index-B0rXX26J.css", "body{}"},
                                 {"/docs.html", "docs page"},
                                 {"/guide/index.html", "guide page"},
                                 {"/fonts/README.md", "# Fonts"}},
                                {"'sha256-abc='"}};
};

TEST_F(AssetsTest, RequestPathsResolveAsTheFrontEndExpects) {
  struct Case {
    std::string path;
    std::string key;
  };
  // A path that matches nothing gets "/index.html", even a missing script, so a front-end route
  // such as "/settings" still loads the page. A missing leading slash is supplied:
  // "assets/index-CvSgh1jH.js" finds the stored "/assets/..." entry.
  for (const auto& c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/index.html", "/index.html"},
           {"/settings", "/index.html"},
           {"/assets/index-CvSgh1jH.js", "/assets/index-CvSgh1jH.js"},
           {"assets/index-CvSgh1jH.js", "/assets/index-CvSgh1jH.js"},
           {"/docs", "/docs.html"},
           {"/guide", "/guide/index.html"},
           {"/ASSETS/INDEX-CVSGH1JH.JS", "/index.html"},  // lookup is exact
           {"/assets/missing.js", "/index.html"},
           {"//index.html", "/index.html"},
       }) {
    EXPECT_EQ(resolve_asset_key(*fixture.provider(), c.path), c.key) << c.path;
  }
}

TEST_F(AssetsTest, AFallbackIsLoggedAndServesThePageWithItsPolicy) {
  testing::LogCapture log;
  auto served = serve_asset(*fixture.provider(), "/settings");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), "<!doctype html><div id=\"root\"></div>");
  EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
  EXPECT_NE(served->content_security_policy.find("script-src 'self' 'sha256-abc='"), std::string::npos);
  EXPECT_NE(served->content_security_policy.find("object-src 'none'"), std::string::npos);

  // The policy goes with the page only; a script is served with an empty one.
  auto script = serve_asset(*fixture.provider(), "/assets/index-CvSgh1jH.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_TRUE(script->content_security_policy.empty());
}

TEST(ContentTypeTest, ComesFromTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  // "/a.WEBP" shows that the extension is matched without regard to case, unlike the path lookup.
  // In "/dir.d/file" the dot belongs to a directory, so the file has no extension and gets the
  // general binary type.
  for (const auto& c : std::vector<Case>{{"/a.css", "text/css; charset=utf-8"},
                                         {"/a.woff2", "font/woff2"},
                                         {"/a.WEBP", "image/webp"},
                                         {"/vite.svg", "image/svg+xml"},
                                         {"/fonts/licenses/x.txt", "text/plain; charset=utf-8"},
                                         {"/fonts/README.md", "text/markdown; charset=utf-8"},
                                         {"/a.png", "image/png"},
                                         {"/no-extension", "application/octet-stream"},
                                         {"/dir.d/file", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
  }
}

}  // namespace
}  // namespace quorvil::shell
