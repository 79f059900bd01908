// Groups kept in order of first use and found by key in constant time, so that a model's
// answer with many files, hints or names costs linear time to group.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace quorvil::workstream {

template <class Key>
class GroupIndex {
 public:
  // The position of the key's group among `count` groups so far, and whether the key is new
  // (its group must then be appended at that position).
  std::pair<std::size_t, bool> position(const Key& key, std::size_t count) {
    auto [found, inserted] = m_positions.try_emplace(key, count);
    return {found->second, inserted};
  }

 private:
  std::unordered_map<Key, std::size_t> m_positions;
};

}  // namespace quorvil::workstream
