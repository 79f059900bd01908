/*
 * Answers whether a call site may use an operation and whether an address lies in a scope. Both
 * questions look at denials first, and both refuse when nothing matches. Labels and addresses are
 * compared through glob_match.
 */
#include "shell/permissions.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvil::shell {
namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, text)) return true;
  }
  return false;
}

// A label match on either the web view or the window is enough. Entries with both lists empty
// match nobody, and a remote entry also needs its URL to match.
bool entry_matches(const GrantEntry& entry, const CallSite& site) {
  if (entry.local != site.local) return false;
  if (!entry.local && !any_match(entry.remote_urls, site.url)) return false;
  return any_match(entry.webviews, site.webview) || any_match(entry.windows, site.window);
}

// A value without a text "url" matches no address, so it neither allows nor denies one.
bool matches_url_value(const core::Json& value, std::string_view url) {
  if (!value.is_object() || !value.contains("url") || !value["url"].is_string()) return false;
  return glob_match(value["url"].get_ref<const std::string&>(), url);
}

}  // namespace

// A star first takes nothing; on a later mismatch the latest star takes one more character and
// matching resumes behind it. For "a*c" and "abcc" the star grows to "b", then to "bc", and the
// last "c" matches. '/' and '.' are not special.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The pointers lead into `tables`, which must outlive the result unchanged. One matching denial
// outweighs any number of grants, and an empty list is never returned.
std::optional<std::vector<const GrantEntry*>> resolve_access(const PermissionTables& tables, std::string_view operation,
                                                             const CallSite& site) {
  if (auto denied = tables.denials.find(operation); denied != tables.denials.end()) {
    for (const auto& entry : denied->second) {
      if (entry_matches(entry, site)) return std::nullopt;
    }
  }
  auto granted = tables.grants.find(operation);
  if (granted == tables.grants.end()) return std::nullopt;
  std::vector<const GrantEntry*> matched;
  for (const auto& entry : granted->second) {
    if (entry_matches(entry, site)) matched.push_back(&entry);
  }
  if (matched.empty()) return std::nullopt;
  return matched;
}

std::string acl_refusal(std::string_view operation) { return fmt::format("Command {} not allowed by ACL", operation); }

bool url_in_scope(const ScopeValues& scope, std::string_view url) {
  for (const auto& value : scope.deny) {
    if (matches_url_value(value, url)) return false;
  }
  for (const auto& value : scope.allow) {
    if (matches_url_value(value, url)) return true;
  }
  return false;
}

}  // namespace quorvil::shell
