// Where a remembered term was added or last edited: who made the change, where it came from
// (the memory commands, the vocabulary file, a part of a meeting, or an entry older than
// origins) and when.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvil::memory {

enum class MemoryActor { User, Quorvil };

enum class MeetingSection { Correction, Speaker, Transcript, Summary, Todo };

// Where an entry recorded before origins were kept came from.
enum class MemorySource { Manual, Correction, Speaker, UserEdit, Terminology };

struct MemoryLocation {
  bool operator==(const MemoryLocation&) const = default;
};
struct MemoryFileLocation {
  bool operator==(const MemoryFileLocation&) const = default;
};
struct MeetingLocation {
  std::string session_id;
  MeetingSection section = MeetingSection::Correction;
  std::optional<std::string> item_id;
  bool operator==(const MeetingLocation&) const = default;
};
struct LegacyLocation {
  MemorySource source = MemorySource::Manual;
  bool operator==(const LegacyLocation&) const = default;
};

using OriginLocation = std::variant<MemoryLocation, MemoryFileLocation, MeetingLocation, LegacyLocation>;

struct MemoryOrigin {
  MemoryActor actor = MemoryActor::User;
  OriginLocation location;
  std::optional<std::int64_t> recorded_at;  // milliseconds since the Unix epoch
  std::optional<std::string> meeting_title;
  bool operator==(const MemoryOrigin&) const = default;
};

}  // namespace quorvil::memory
