/*
 * Reads a public share's reply into a typed record, checks it and turns it into a session package.
 * The steps build on one another: read_public_share_record settles the types, check_public_share
 * judges the values and yields the creation time as text, and package_of_public_share uses that
 * text for a note's times. public_source_key names the source by its id and content.
 */
#include "sharing_commands/public_share.h"

#include <date/date.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "core/text.h"

namespace quorvil::sharing_commands {
namespace {

// Upper limit for one transcript line. A plain text of 250,000 ASCII bytes becomes three lines of
// 100,000, 100,000 and 50,000 bytes.
constexpr std::size_t kChunkBytes = 100'000;
// RFC 3339 writes four-digit years.
constexpr std::int64_t kFirstSecond = -62'167'219'200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253'402'300'799;   // 9999-12-31T23:59:59Z

// A missing member and one of another type both give none; an empty string is a value and passes.
std::optional<std::string> text_member(const core::Json& reply, const char* key) {
  auto found = reply.find(key);
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Takes integers only, so 5.0 is refused. An unsigned value above INT64_MAX is refused before the
// conversion, which would turn it into a negative number.
std::optional<std::int64_t> whole_seconds(const core::Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

core::Error invalid() { return core::Error{std::string(kInvalidSharedContent), {}}; }

}  // namespace

// Gives a full record or an error, with the same text for every defect in the reply. `expiresAt`
// must be present even when the share never expires.
core::Result<PublicShareRecord> read_public_share_record(const core::Json& reply) {
  if (!reply.is_object() || reply.empty() || !reply.contains("expiresAt")) return std::unexpected(invalid());
  PublicShareRecord record;
  const std::pair<const char*, std::string*> texts[] = {
      {"id", &record.id},       {"artifactType", &record.artifact_type}, {"contentFormat", &record.content_format},
      {"title", &record.title}, {"content", &record.content},            {"meetingDate", &record.meeting_date}};
  for (const auto& [key, target] : texts) {
    auto text = text_member(reply, key);
    if (!text) return std::unexpected(invalid());
    *target = std::move(*text);
  }
  auto version = reply.find("schemaVersion");
  // The upper bound keeps the narrowing below exact: without it 4,294,967,297 would be stored as 1
  // and pass for the supported version.
  if (version == reply.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected(invalid());
  }
  record.schema_version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  const auto& expires = reply["expiresAt"];
  // Null means no expiry and leaves the field empty; anything else must be whole seconds.
  if (!expires.is_null()) {
    record.expires_at = whole_seconds(expires);
    if (!record.expires_at) return std::unexpected(invalid());
  }
  auto created = reply.find("createdAt");
  if (created == reply.end() || !whole_seconds(*created)) return std::unexpected(invalid());
  record.created_at = *whole_seconds(*created);
  return record;
}

// Ids are compared as text, so `share_id` must be in the spelling the server uses. Content of
// nothing but white space counts as unsupported.
core::Result<std::string> check_public_share(const PublicShareRecord& record, std::string_view share_id,
                                             std::int64_t now) {
  if (record.id != share_id || record.schema_version != 1 || core::trim(record.content).empty() ||
      record.content.size() > kMaxPublicContentBytes) {
    return core::fail(std::string(kUnsupportedContent));
  }
  // The expiry second itself is already too late: a share that expires at 1000 fails when `now` is
  // 1000.
  if (record.expires_at && now >= *record.expires_at) return core::fail(std::string(kShareExpired));
  if (record.created_at < kFirstSecond || record.created_at > kLastSecond) {
    return core::fail(std::string(kInvalidShareTimestamp));
  }
  // The range check above keeps the year to four digits; 0 gives "1970-01-01T00:00:00Z".
  return date::format("%FT%TZ", date::sys_seconds(std::chrono::seconds(record.created_at)));
}

// Since the hash covers type, title, date and content, a share changed under the same id gets
// another key. The JSON array keeps the parts separate, so "ab" and "c" do not hash like "a" and
// "bc".
std::string public_source_key(const PublicShareRecord& record) {
  core::Json parts = core::Json::array({record.artifact_type, record.title, record.meeting_date, record.content});
  return fmt::format("public:{}:{}", record.id, core::sha256_hex(core::to_compact_json(parts)));
}

core::Result<sharing::SharedSessionPackage> package_of_public_share(const PublicShareRecord& record,
                                                                    std::string_view created_at) {
  sharing::SharedSessionPackage package;
  package.title = record.title;
  package.meeting_date = record.meeting_date;
  // Type and format must match as a pair. A transcript's pieces get ids such as "shared-line-0",
  // time 0 and no speaker; a summary becomes a single unedited note.
  if (record.artifact_type == "meeting_transcript" && record.content_format == "plain_text") {
    std::string_view rest = record.content;
    while (!rest.empty()) {
      std::size_t cut = std::min(rest.size(), kChunkBytes);
      // Back to the start of a character: UTF-8 continuation bytes are 10xxxxxx.
      while (cut < rest.size() && cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      package.transcript.push_back({fmt::format("shared-line-{}", package.transcript.size()), 0, std::nullopt,
                                    std::nullopt, std::string(rest.substr(0, cut))});
      rest.remove_prefix(cut);
    }
  } else if (record.artifact_type == "meeting_summary" && record.content_format == "markdown") {
    package.notes.push_back({"shared-note", record.content, false, std::string(created_at), std::string(created_at)});
  } else {
    // Reached by a known type in the wrong format too, such as a transcript in markdown.
    return core::fail(std::string(kUnsupportedContentType));
  }
  return package;
}

}  // namespace quorvil::sharing_commands
