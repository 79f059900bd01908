// The compiled-in front end: every file of the web build, keyed by its path and stored as
// one brotli stream. The table is made at build time from ui/'s output and linked into the
// executable; a built program reads no front-end file from disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace quorvil::commands {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", ...
  std::uint32_t offset;  // of its stream within the table's streams
  std::uint32_t size;    // compressed bytes
  std::uint32_t original_size;
};

// Entries sorted by key; two keys may share one stream.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;
  std::span<const std::uint8_t> streams;
  std::span<const std::string_view> script_hashes;  // of the page's inline scripts
};

// The table the build generated from the front end.
EmbeddedAssetTable embedded_asset_table();

// The asset provider the application context owns: the table, the script and style hashes
// every page may run, and those of single pages (none in this build).
class AssetProvider final : public shell::AssetSource {
 public:
  explicit AssetProvider(EmbeddedAssetTable table);

  bool contains(std::string_view key) const override;
  core::Result<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<shell::CspHash> csp_hashes(std::string_view key) const override;

  // The stored (compressed) stream of a key.
  std::optional<std::span<const std::uint8_t>> stream(std::string_view key) const;
  const EmbeddedAssetTable& table() const { return m_table; }
  const std::vector<shell::CspHash>& global_hashes() const { return m_global_hashes; }

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::optional<std::span<const std::uint8_t>> stream_of(const EmbeddedAsset& entry) const;

  EmbeddedAssetTable m_table;
  std::vector<shell::CspHash> m_global_hashes;
};

}  // namespace quorvil::commands
