// What the front end shows of a memory origin: where it came from and, when it points into a
// meeting that can still be found in the account's folder, that meeting's current title. The
// meeting id comes from a file, so the meeting's record is read defensively and never repaired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "memory/memory_origin.h"
#include "storage/storage_root.h"

namespace quorvil::memory {

struct OriginMeeting {
  std::string session_id;
  std::string title;
  std::string account_scope;
  std::optional<std::string> item_id;
};

struct MemoryOriginDetails {
  MemoryActor actor = MemoryActor::User;
  std::string source;
  std::optional<std::int64_t> recorded_at;
  std::optional<OriginMeeting> meeting;
  bool meeting_unavailable = false;
};

inline constexpr std::uint64_t kOriginRecordLimit = 65'536;

// Never fails: a meeting that cannot be found or read makes `meeting_unavailable` true. Reads
// at most the meeting's session.json.
MemoryOriginDetails describe_memory_origin(const MemoryOrigin& origin, std::string_view account_scope,
                                           const storage::StorageRoot& root);

// The current name of the origin's meeting from its session.json (a checked id, inside the
// account's sessions folder, at most 64 KiB), or none.
std::optional<std::string> origin_meeting_title(const MeetingLocation& location, const storage::StorageRoot& root);

// {actor, source, recordedAt, meeting: {sessionId, title, accountScope, itemId} or null,
// meetingUnavailable}.
core::Json memory_origin_details_to_json(const MemoryOriginDetails& details);

}  // namespace quorvil::memory
