#include "commands/asset_table.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/brotli.h"

namespace quorvil::commands {

AssetProvider::AssetProvider(EmbeddedAssetTable table) : m_table(table) {
  for (auto hash : m_table.script_hashes) m_global_hashes.push_back({shell::CspHash::Kind::Script, std::string(hash)});
}

const EmbeddedAsset* AssetProvider::find(std::string_view key) const {
  auto it = std::lower_bound(m_table.entries.begin(), m_table.entries.end(), key,
                             [](const EmbeddedAsset& entry, std::string_view k) { return entry.key < k; });
  if (it == m_table.entries.end() || it->key != key) return nullptr;
  return &*it;
}

bool AssetProvider::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::span<const std::uint8_t>> AssetProvider::stream(std::string_view key) const {
  const auto* entry = find(key);
  if (!entry) return std::nullopt;
  return stream_of(*entry);
}

std::optional<std::span<const std::uint8_t>> AssetProvider::stream_of(const EmbeddedAsset& entry) const {
  if (std::size_t(entry.offset) + entry.size > m_table.streams.size()) return std::nullopt;
  return m_table.streams.subspan(entry.offset, entry.size);
}

core::Result<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
  const auto* entry = find(key);
  auto compressed = entry ? stream_of(*entry) : std::nullopt;
  if (!compressed) return core::fail(fmt::format("asset not found: {}", key));
  auto bytes = core::brotli_decompress(*compressed, entry->original_size);
  if (!bytes) return core::fail(fmt::format("asset {} is damaged: {}", key, bytes.error().message));
  return bytes;
}

std::vector<shell::CspHash> AssetProvider::csp_hashes(std::string_view) const { return m_global_hashes; }

}  // namespace quorvil::commands
