/*
 * Checks the permission rules at three levels: the glob matcher alone, the access decision for a
 * plugin command, and the address scope of the opener plugin. The last two tests read the tables
 * that commands::build_permission_tables() returns, so a change to the grants there shows up here.
 * No window is opened; each call site is built by hand.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "shell/permissions.h"

namespace quorvil::shell {
namespace {

TEST(PermissionsTest, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A pattern must cover the whole text, so "main" does not match "main2". A star takes any run of
  // characters, even an empty one or one with slashes, while a question mark takes exactly one:
  // "a?c" matches "abc" but not "ac".
  for (const auto& c : std::vector<Case>{{"*", "", true},
                                         {"*", "meeting-detected", true},
                                         {"https://*", "https://example.com/a", true},
                                         {"https://*", "http://example.com", false},
                                         {"mailto:*", "mailto:a@b.c", true},
                                         {"a?c", "abc", true},
                                         {"a?c", "ac", false},
                                         {"*b*", "aXbY", true},
                                         {"main", "main2", false}}) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

TEST(PermissionsTest, OwnPagesOfAnyWindowHoldTheGrantsAndNothingElse) {
  auto tables = commands::build_permission_tables();
  struct Case {
    const char* operation;
    const char* window;
    bool local;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"plugin:window|start_dragging", "main", true, true},
           {"plugin:window|set_size", "chatbot", true, true},
           {"plugin:window|show", "meeting-detected", true, true},  // made at run time
           {"plugin:process|restart", "settings", true, true},
           {"plugin:opener|open_url", "profile", true, true},
           {"plugin:window|minimize", "main", true, false},
           {"plugin:window|maximize", "main", true, false},
           {"plugin:window|set_title", "main", true, false},
           {"plugin:window|set_always_on_top", "main", true, false},
           {"plugin:window|center", "main", true, false},
           {"plugin:process|exit", "main", true, false},
           {"plugin:opener|open_path", "main", true, false},
           {"plugin:deep-link|get_current", "main", true, false},
           {"plugin:webview|create_webview", "main", true, false},
           {"plugin:window|show", "main", false, false},  // a remote page
       }) {
    // The address agrees with the local flag, so a remote case differs from an own page in both.
    CallSite site{c.window, c.window, c.local, c.local ? "app://localhost/index.html" : "https://example.com/"};
    EXPECT_EQ(resolve_access(tables, c.operation, site).has_value(), c.allowed) << c.operation << " from " << c.window;
  }
  EXPECT_EQ(acl_refusal("plugin:window|minimize"), "Command plugin:window|minimize not allowed by ACL");
}

TEST(PermissionsTest, TheOpenerOpensMailPhoneAndWebAddressesOnly) {
  auto tables = commands::build_permission_tables();
  // This refers into tables, which must outlive it; at() throws if the opener has no scope.
  const auto& scope = tables.plugin_scopes.at("opener");
  for (const char* url : {"https://quorvil.app/help", "http://localhost:8080/", "mailto:team@example.com", "tel:+4930123"}) {
    EXPECT_TRUE(url_in_scope(scope, url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "quorvil://share/x", "javascript:alert(1)", "ftp://example.com",
                          "HTTPS://example.com", "", "app://localhost/index.html"}) {
    EXPECT_FALSE(url_in_scope(scope, url)) << url;
  }
  // The deny entry goes into a copy. Deny wins over allow: both hosts below are https, and only
  // blocked.example is refused.
  ScopeValues denied = scope;
  denied.deny.push_back(core::Json{{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(url_in_scope(denied, "https://blocked.example/x"));
  EXPECT_TRUE(url_in_scope(denied, "https://open.example/x"));
}

}  // namespace
}  // namespace quorvil::shell
