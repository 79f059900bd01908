// `state.json` of a memory folder: the user's switch, the record of every entry as the program
// last wrote or reconciled the vocabulary file, removed keys, per-meeting addition counts, the
// addition notice, the undo record and the record of a change being written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_issue.h"

namespace quorvil::memory {

inline constexpr std::uint64_t kStateFileLimit = 1'048'576;

using ObservedEntries = std::map<std::string, MemoryEntry>;  // entry key to record
using EntryKeys = std::set<std::string>;

struct AdditionNotice {
  std::string id;
  std::vector<std::string> terms;
  std::optional<std::string> session_id;
  bool operator==(const AdditionNotice&) const = default;
};

struct Undo {
  std::optional<std::string> raw;
  std::string after;
  ObservedEntries observed;
  EntryKeys suppressed;
  EntryKeys suppress_on_undo;
  bool operator==(const Undo&) const = default;
};

struct PendingWrite {
  std::string before;
  std::string after;
  ObservedEntries observed;
  std::map<std::string, std::uint64_t> meeting_additions;
  EntryKeys suppressed;
  std::optional<AdditionNotice> notice;
  std::optional<Undo> undo;
  bool operator==(const PendingWrite&) const = default;
};

struct State {
  std::uint32_t version = 1;
  bool enabled = true;
  ObservedEntries observed;
  std::map<std::string, std::uint64_t> meeting_additions;
  EntryKeys suppressed;
  std::optional<AdditionNotice> notice;
  std::optional<Undo> undo;
  std::optional<PendingWrite> pending;
  bool operator==(const State&) const = default;
};

// The written form: two-space indentation, every field present, maps and sets in ascending
// byte order, no final line feed.
std::string state_to_text(const State& state);
// read_failed for anything but one JSON value in the form above (object or array), version 1.
MemoryResult<State> state_from_text(std::string_view text);

// The initial State when there is no file; nothing is written.
MemoryResult<State> read_memory_state(const std::filesystem::path& folder, MemoryFiles& files = disk_memory_files());
// oversized above 1 MiB (nothing written), read_failed when the replacement fails.
MemoryResult<void> write_memory_state(const std::filesystem::path& folder, const State& state,
                                      MemoryFiles& files = disk_memory_files());

// The compact form of an undo record, keys raw, after, observed, suppressed, suppress_on_undo.
core::Json undo_to_json(const Undo& undo);

}  // namespace quorvil::memory
