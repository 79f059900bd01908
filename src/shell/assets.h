// The front end as the shell serves it: files by path from the application's compiled-in
// table, the page's content-security policy, and content types by extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string source;  // a quoted source expression, e.g. 'sha256-...'
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Whether a file is stored under exactly `key` ("/index.html").
  virtual bool contains(std::string_view key) const = 0;
  // The file's bytes; fails for a missing key or a damaged entry.
  virtual core::Result<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Hashes of the inline scripts and styles a served page may run: the global ones and
  // those of the page `key`.
  virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;
};

struct ServedAsset {
  std::string key;  // the entry that answered, e.g. "/index.html" for "/settings"
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  // Set for pages: the policy the page runs under.
  std::string content_security_policy;
};

// The entry a request path names: "/" and "" are the page; a path that names no file falls
// back to its ".html" and "/index.html" forms and then to the page, so that every route of
// the front end loads it.
std::string resolve_asset_key(const AssetSource& assets, std::string_view path);

// Resolves and reads the asset for a request path (without query or fragment).
core::Result<ServedAsset> serve_asset(const AssetSource& assets, std::string_view path);

std::string content_type_for(std::string_view key);

// The policy of every served page: only the application's own files, plus the given hashes
// for inline scripts and styles.
std::string content_security_policy(const std::vector<CspHash>& hashes);

}  // namespace quorvil::shell
