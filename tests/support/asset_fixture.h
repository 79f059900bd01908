// An asset table made in memory from a few files, in the form the build generates.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/asset_table.h"

namespace quorvil::testing {

class AssetFixture {
 public:
  explicit AssetFixture(const std::map<std::string, std::string>& files, std::vector<std::string_view> hashes = {});
  std::shared_ptr<const commands::AssetProvider> provider() const { return m_provider; }

 private:
  std::vector<std::string> m_keys;
  std::vector<commands::EmbeddedAsset> m_entries;
  std::vector<std::uint8_t> m_streams;
  std::vector<std::string_view> m_hashes;
  std::shared_ptr<const commands::AssetProvider> m_provider;
};

}  // namespace quorvil::testing
