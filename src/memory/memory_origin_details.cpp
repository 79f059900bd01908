/*
 * Turns the stored origin of an entry into details for display and then into JSON. Most kinds of
 * origin map straight to a source name; one in a meeting also needs the meeting's title, read from
 * its session record on disk. The path to that record is checked in turn by the id, by the
 * resolved location and by the opened file. A failed look-up is no error to the caller: the
 * details then say that the meeting is unavailable.
 */
#include "memory/memory_origin_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/file_io.h"
#include "storage/session_metadata.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// The id becomes one folder name in a path, so separators, a colon and the two dot names are
// refused. 256 bytes pass, 257 do not.
bool acceptable_id(std::string_view id) {
  if (id.empty() || id.size() > 256 || id == "." || id == "..") return false;
  return id.find_first_of("/:\\") == std::string_view::npos;
}

// Compares whole path components, not characters: the root /a/b holds /a/b/c but not /a/bc. Both
// paths must be canonical already, since a ".." is not resolved here.
bool inside(const fs::path& root, const fs::path& path) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The record's text: a regular file (not a link) of at most the limit.
std::optional<std::string> bounded_record(const fs::path& path) {
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd.get() < 0) return std::nullopt;
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(status.st_size) > kOriginRecordLimit) return std::nullopt;
  // The extra byte tells a record of exactly the limit from one that grew past it after fstat:
  // filling the buffer means too large.
  std::string text(kOriginRecordLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kOriginRecordLimit) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace

// Every failure gives the same empty result, be it a bad id, a missing record, one too large or
// one that does not parse; callers cannot tell them apart.
std::optional<std::string> origin_meeting_title(const MeetingLocation& location, const storage::StorageRoot& root) {
  if (!acceptable_id(location.session_id)) return std::nullopt;
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::nullopt;
  const fs::path record = *scoped / location.session_id / "session.json";
  std::error_code ec;
  // The container is resolved like the record, or a storage folder reached through a link would
  // never match. canonical also fails for a path that does not exist, so a deleted session ends
  // here.
  const fs::path container = fs::canonical(storage::scoped_sessions_root_or_unscoped(root), ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::canonical(record, ec);
  if (ec || !inside(container, resolved)) return std::nullopt;
  // Opens the unresolved path on purpose of the link rule: a session.json that is itself a link is
  // refused even when its target lies inside the container.
  auto text = bounded_record(record);
  if (!text) return std::nullopt;
  auto parsed = storage::parse_session_metadata(*text);
  if (!parsed) return std::nullopt;
  return parsed->name;
}

namespace {

std::string_view section_name(MeetingSection section) {
  switch (section) {
    case MeetingSection::Correction:
      return "correction";
    case MeetingSection::Speaker:
      return "speaker";
    case MeetingSection::Transcript:
      return "transcript";
    case MeetingSection::Summary:
      return "summary";
    case MeetingSection::Todo:
      return "todo";
  }
  // Reached only by a value outside the enum.
  return "correction";
}

// The shown source of an entry older than origins, and whether it names a meeting it cannot show.
std::pair<std::string_view, bool> legacy_source(MemorySource source) {
  // A legacy location holds no session id, so there is nothing to look up; the kinds other than
  // Manual are flagged as naming a meeting that cannot be shown.
  switch (source) {
    case MemorySource::Manual:
      return {"manual", false};
    case MemorySource::Correction:
      return {"correction", true};
    case MemorySource::Speaker:
      return {"speaker", true};
    case MemorySource::UserEdit:
      return {"user_correction", true};
    case MemorySource::Terminology:
      return {"transcript", true};
  }
  return {"manual", false};
}

}  // namespace

MemoryOriginDetails describe_memory_origin(const MemoryOrigin& origin, std::string_view account_scope,
                                           const storage::StorageRoot& root) {
  MemoryOriginDetails details;
  details.actor = origin.actor;
  details.recorded_at = origin.recorded_at;
  if (std::holds_alternative<MemoryLocation>(origin.location)) {
    details.source = "memory";
  } else if (std::holds_alternative<MemoryFileLocation>(origin.location)) {
    details.source = "memory_file";
  } else if (const auto* legacy = std::get_if<LegacyLocation>(&origin.location)) {
    auto [source, unavailable] = legacy_source(legacy->source);
    details.source = source;
    details.meeting_unavailable = unavailable;
  } else {
    const auto& meeting = std::get<MeetingLocation>(origin.location);
    details.source = section_name(meeting.section);
    // The source is already set, so an entry whose meeting is gone still shows which part of it
    // the term came from. `meeting` and `meeting_unavailable` are never both set. The account
    // scope is only copied into the result; the look-up goes by `root`.
    if (auto title = origin_meeting_title(meeting, root)) {
      details.meeting = OriginMeeting{meeting.session_id, std::move(*title), std::string(account_scope), meeting.item_id};
    } else {
      details.meeting_unavailable = true;
    }
  }
  return details;
}

// The same five keys are written each time, with null for an absent time, meeting or item id, so a
// reader need not test whether a key exists.
core::Json memory_origin_details_to_json(const MemoryOriginDetails& details) {
  core::Json out = core::Json::object();
  out["actor"] = details.actor == MemoryActor::Quorvil ? "quorvil" : "user";
  out["source"] = details.source;
  out["recordedAt"] = details.recorded_at ? core::Json(*details.recorded_at) : core::Json();
  if (details.meeting) {
    const auto& m = *details.meeting;
    out["meeting"] = {{"sessionId", m.session_id},
                      {"title", m.title},
                      {"accountScope", m.account_scope},
                      {"itemId", m.item_id ? core::Json(*m.item_id) : core::Json()}};
  } else {
    out["meeting"] = nullptr;
  }
  out["meetingUnavailable"] = details.meeting_unavailable;
  return out;
}

}  // namespace quorvil::memory
