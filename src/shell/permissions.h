// Which window may call which of the shell's own operations ("plugin:window|show") and with
// which scopes. The program's own commands are not looked up here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quorvil::shell {

struct GrantEntry {
  // Local entries grant the application's own pages; remote ones the pages whose URL
  // matches one of `remote_urls`.
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling web view's label
  std::optional<std::string> scope;   // key into the operation scopes
};

struct ScopeValues {
  std::vector<core::Json> allow;
  std::vector<core::Json> deny;
};

struct PermissionTables {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denials;
  std::map<std::string, ScopeValues, std::less<>> operation_scopes;
  // Handed to a plug-in on each of its calls, keyed by plug-in name ("opener").
  std::map<std::string, ScopeValues, std::less<>> plugin_scopes;
  bool check_own_commands = false;
};

struct CallSite {
  std::string_view window;
  std::string_view webview;
  bool local = true;       // the page is one of the application's own
  std::string_view url;    // the page's address
};

// "*" stands for any run of characters, "?" for one.
bool glob_match(std::string_view pattern, std::string_view text);

// The grant entries that let `site` call `operation`, or nullopt when the call is refused.
std::optional<std::vector<const GrantEntry*>> resolve_access(const PermissionTables& tables, std::string_view operation,
                                                             const CallSite& site);

// "Command {name} not allowed by ACL"
std::string acl_refusal(std::string_view operation);

// Whether `url` matches one of the allowed {"url": pattern} values of a scope and none of
// its denied ones.
bool url_in_scope(const ScopeValues& scope, std::string_view url);

}  // namespace quorvil::shell
