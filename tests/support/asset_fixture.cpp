/*
 * Compresses each file with Brotli, packs the streams into one byte vector and builds an asset
 * provider over the resulting table. The fixture owns the keys, entries and bytes behind it.
 */
#include "support/asset_fixture.h"

#include "core/brotli.h"

namespace quorvil::testing {

AssetFixture::AssetFixture(const std::map<std::string, std::string>& files, std::vector<std::string_view> hashes)
    : m_hashes(std::move(hashes)) {
  // Room for all keys is reserved up front, so adding one does not move the others.
  m_keys.reserve(files.size());
  for (const auto& [key, content] : files) {
    auto stream = core::brotli_compress(std::vector<std::uint8_t>(content.begin(), content.end()), 5, 22).value();
    m_keys.push_back(key);
    // The offset is the size of m_streams before the append: streams of 10 and 7 bytes get offsets
    // 0 and 10.
    m_entries.push_back({{}, static_cast<std::uint32_t>(m_streams.size()), static_cast<std::uint32_t>(stream.size()),
                         static_cast<std::uint32_t>(content.size())});
    m_streams.insert(m_streams.end(), stream.begin(), stream.end());
  }
  for (size_t i = 0; i < m_keys.size(); ++i) m_entries[i].key = m_keys[i];
  m_provider = std::make_shared<commands::AssetProvider>(commands::EmbeddedAssetTable{m_entries, m_streams, m_hashes});
}

}  // namespace quorvil::testing
