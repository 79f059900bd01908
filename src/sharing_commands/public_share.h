// A public share link's record as the product server publishes it, and the package an
// import makes of it: a plain-text transcript cut into lines of at most 100,000 bytes, or a
// Markdown summary as one note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "sharing/shared_package.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kInvalidSharedLink = "Invalid shared link";
inline constexpr std::string_view kInvalidSharedContent = "Invalid shared content";
inline constexpr std::string_view kUnsupportedContent = "Unsupported or invalid shared content";
inline constexpr std::string_view kShareExpired = "This share has expired";
inline constexpr std::string_view kInvalidShareTimestamp = "Invalid share timestamp";
inline constexpr std::string_view kUnsupportedContentType = "Unsupported shared content type";

inline constexpr std::size_t kMaxPublicContentBytes = 1'048'576;

struct PublicShareRecord {
  std::string id;
  std::string artifact_type;
  std::string content_format;
  std::uint32_t schema_version = 0;
  std::string title;
  std::string content;
  std::string meeting_date;
  std::optional<std::int64_t> expires_at;
  std::int64_t created_at = 0;
};

// The reply as a record: a non-empty object with `expiresAt` present and every member of the
// record of its type (others ignored); otherwise kInvalidSharedContent.
core::Result<PublicShareRecord> read_public_share_record(const core::Json& reply);

// The checks of the record's content, expiry (`now` in seconds since the epoch) and creation
// time, each with its text; the answer is the creation time as RFC 3339 text.
core::Result<std::string> check_public_share(const PublicShareRecord& record, std::string_view share_id,
                                             std::int64_t now);

// "public:{id}:{SHA-256 of [artifactType, title, meetingDate, content] as compact JSON}".
std::string public_source_key(const PublicShareRecord& record);

core::Result<sharing::SharedSessionPackage> package_of_public_share(const PublicShareRecord& record,
                                                                    std::string_view created_at);

}  // namespace quorvil::sharing_commands
