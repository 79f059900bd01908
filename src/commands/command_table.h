// The table the dispatcher matches names against: the index entries grouped by name length,
// each with its bound handler or none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command_binding.h"
#include "commands/command_index.h"
#include "commands/command_request.h"
#include "core/error.h"

namespace quorvil::commands {

class CommandTable {
 public:
  struct Entry {
    std::string_view name;
    CommandMode mode;
    CommandArea area;
    const CommandBinding* binding;  // null: not available in this build
  };

  // Fails when a binding names no index entry, binds a name twice or runs in another mode
  // than its entry.
  static core::Result<CommandTable> build(std::span<const IndexEntry> index,
                                          std::span<const std::span<const CommandBinding>> bindings);

  // One test of the length, then the names of that length byte for byte. Never allocates.
  const Entry* find(std::string_view name) const noexcept;

  // Answers a known name (or hands it to a task that will) and returns true; returns false
  // for any other name and leaves the request unanswered.
  bool dispatch(CommandRequest request) const;

  // Every entry, shortest names first, index order within one length.
  std::span<const Entry> entries() const { return m_entries; }
  std::vector<const Entry*> unbound() const;

 private:
  std::vector<Entry> m_entries;
  std::vector<std::uint16_t> m_first_of_length;  // [n]..[n+1]: the entries of length n
};

}  // namespace quorvil::commands
