/*
 * Answers a page's file request in steps: the path becomes a table key, the key fetches the bytes,
 * and the key's extension picks the content type. serve_asset keeps that order because type and
 * policy depend on the resolved key, not the requested path: a route that falls back to
 * "/index.html" must go out as HTML under that page's policy.
 */
#include "shell/assets.h"

#include <array>
#include <cctype>
#include <fmt/format.h>

#include "core/log.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kAssetsLog = "quorvil::shell::assets";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case with their dot, because the lookup lowers only the
// requested side.
constexpr std::array<ContentType, 22> kContentTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
}};

}  // namespace

// Looks at the last path segment only: "/a/LOGO.PNG" gives ".PNG" and matches image/png, while
// "/v1.2/readme" has no extension and gets the generic binary type.
std::string content_type_for(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto extension = name.substr(dot);
    for (const auto& entry : kContentTypes) {
      if (extension.size() != entry.extension.size()) continue;
      bool same = true;
      for (size_t i = 0; i < extension.size() && same; ++i) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char may
        // hold.
        same = std::tolower(static_cast<unsigned char>(extension[i])) == entry.extension[i];
      }
      if (same) return std::string(entry.type);
    }
  }
  return "application/octet-stream";
}

// "/docs" tries "/docs", "/docs.html" and "/docs/index.html" in turn. The final fallback is
// returned without asking the source, so a missing start page surfaces as a failed `get`.
std::string resolve_asset_key(const AssetSource& assets, std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string relative = path.empty() ? std::string("index.html") : std::string(path);
  std::string key = "/" + relative;
  if (assets.contains(key)) return key;
  if (assets.contains(key + ".html")) return key + ".html";
  if (assets.contains(key + "/index.html")) return key + "/index.html";
  core::log::debug(kAssetsLog, fmt::format("Asset `{}` not found; fallback to index.html", relative));
  return "/index.html";
}

core::Result<ServedAsset> serve_asset(const AssetSource& assets, std::string_view path) {
  ServedAsset served;
  served.key = resolve_asset_key(assets, path);
  served.bytes = QV_TRY(assets.get(served.key));
  served.content_type = content_type_for(served.key);
  if (served.key.ends_with(".html")) served.content_security_policy = content_security_policy(assets.csp_hashes(served.key));
  return served;
}

// Each source is inserted as it stands, so it must arrive already quoted. One script hash
// 'sha256-A' gives "script-src 'self' 'sha256-A'" and leaves style-src at 'self'.
std::string content_security_policy(const std::vector<CspHash>& hashes) {
  std::string scripts = "'self'";
  std::string styles = "'self'";
  for (const auto& hash : hashes) {
    (hash.kind == CspHash::Kind::Script ? scripts : styles) += " " + hash.source;
  }
  return fmt::format(
      "default-src 'self'; script-src {}; style-src {}; img-src 'self' data: blob:; font-src 'self'; "
      "connect-src 'self'; media-src 'self' blob: data:; object-src 'none'; base-uri 'self'; "
      "form-action 'none'; frame-ancestors 'none'",
      scripts, styles);
}

}  // namespace quorvil::shell
