/*
 * Turns the files of a chat message into the lists one turn works from. Inline attachments are
 * decoded from data URLs and written to a fresh folder, while paths already on disk are only
 * classified by extension. Both append to the same TurnAttachments, so their results add up when
 * they are called in turn. The picture candidates collected there have the type that the inlining
 * step takes; that step reads each file from disk and encodes it as a data URL.
 */
#include "chat/chat_attachments.h"

#include <set>
#include <system_error>

#include "core/base64.h"
#include "core/file_name_text.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/text.h"
#include "storage/file_replace.h"

namespace quorvil::chat {
namespace {

namespace fs = std::filesystem;

// The last component when it is a normal name (not empty, "." or ".."), as bytes.
std::optional<std::string> normal_file_name(const fs::path& path) {
  auto name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// Gives "jpg" for "Photo.JPG" and nothing for ".png", whose only dot leads the name. A name that
// ends in a dot gives an empty extension, which matches no known type.
std::optional<std::string> lower_extension(const fs::path& path) {
  auto name = normal_file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  auto extension = name->substr(dot + 1);
  if (!core::is_valid_utf8(extension)) return std::nullopt;
  return core::to_lower_ascii(extension);
}

bool is_base64_parameter(std::string_view piece) { return core::to_lower_ascii(piece) == "base64"; }

// "name.ext" -> "name (n).ext"; a name without an extension gets the number at its end.
std::string numbered_name(const std::string& name, int number) {
  auto dot = name.rfind('.');
  auto suffix = " (" + std::to_string(number) + ")";
  // Only the last dot counts: "a.tar.gz" becomes "a.tar (2).gz", while ".env" becomes ".env (2)".
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string first_free_name(const std::string& name, std::set<std::string>& taken) {
  auto candidate = name;
  // Each try is built from the original name, so a third "a.png" becomes "a (3).png" and not "a
  // (2) (3).png". Chosen names are recorded too: a later file really called "a (2).png" then
  // becomes "a (2) (2).png".
  for (int number = 2; taken.contains(candidate); ++number) candidate = numbered_name(name, number);
  taken.insert(candidate);
  return candidate;
}

// Counts Unicode characters; invalid bytes were replaced before.
std::size_t prefix_bytes_for_chars(std::string_view text, std::size_t chars, bool& cut) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls just
    // before a lead byte and does not split a character.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
    // The cut is made only when one more character begins; text of exactly `chars` characters is
    // kept whole.
    if (count == chars) {
      cut = true;
      return pos;
    }
    ++count;
  }
  cut = false;
  return text.size();
}

}  // namespace

// The first comma ends the header. The header's first piece is the media type, which may be empty
// and then stays unset, and "base64" may be any later piece: "data:image/png;name=x;base64,AAAA"
// gives image/png and three zero bytes.
core::Result<ParsedDataUrl> parse_chat_data_url(std::string_view text) {
  if (!text.starts_with("data:")) return core::fail("Invalid data URL (missing data: prefix)");
  auto rest = text.substr(5);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return core::fail("Invalid data URL payload");
  auto header = rest.substr(0, comma);
  auto payload = rest.substr(comma + 1);
  ParsedDataUrl parsed;
  auto semicolon = header.find(';');
  auto media_type = header.substr(0, semicolon);
  if (!media_type.empty()) parsed.mime_type = std::string(media_type);
  bool base64 = false;
  while (semicolon != std::string_view::npos) {
    header.remove_prefix(semicolon + 1);
    // The position is relative to the shortened header, so it is searched anew each time; when no
    // semicolon is left, the last piece runs to the end and the loop stops after it.
    semicolon = header.find(';');
    if (is_base64_parameter(header.substr(0, semicolon))) base64 = true;
  }
  if (!base64) return core::fail("Data URL must be base64 encoded");
  auto bytes = core::base64_decode(payload);
  if (!bytes) return core::fail("Base64 decode failed: " + bytes.error().message);
  parsed.bytes = std::move(*bytes);
  return parsed;
}

std::string sanitize_attachment_name(std::string_view name) {
  auto trimmed = std::string(core::trim(name));
  if (trimmed.empty()) return "attachment";
  for (auto& c : trimmed) {
    // "a/b" becomes "a_b"; left as it was, the slash would name a sub-folder that nothing here
    // creates.
    if (c == '/' || c == '\\') c = '_';
  }
  return trimmed;
}

// Any audio type counts, but only four video types do; a file of another video type is still
// staged as media when its extension is in the table below.
bool is_audio_or_video_mime(std::string_view mime) {
  auto lower = core::to_lower_ascii(mime);
  return lower.starts_with("audio/") || lower == "video/mp4" || lower == "video/webm" || lower == "video/x-m4v" ||
         lower == "video/quicktime";
}

std::optional<std::string> media_mime_from_extension(const fs::path& path) {
  // The value found matters for files on disk, where it becomes the media entry's type. Staging
  // uses the lookup only as a yes or no and keeps the type it was given.
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},   {"m4a", "audio/mp4"},  {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},  {"flac", "audio/flac"}, {"webm", "audio/webm"}, {"mp4", "video/mp4"},
      {"mov", "video/quicktime"}, {"m4v", "video/x-m4v"}};
  auto extension = lower_extension(path);
  if (!extension) return std::nullopt;
  for (auto [key, mime] : kTable) {
    if (*extension == key) return std::string(mime);
  }
  return std::nullopt;
}

std::optional<std::string> normalize_image_mime(std::string_view mime) {
  auto lower = core::to_lower_ascii(core::trim(mime));
  // Both spellings fold into one, so later steps see a single name for JPEG. A picture type
  // outside these four gives none and is not offered as an image.
  if (lower == "image/jpeg" || lower == "image/jpg") return "image/jpeg";
  if (lower == "image/png" || lower == "image/gif" || lower == "image/webp") return lower;
  return std::nullopt;
}

std::optional<std::string> image_mime_from_extension(const fs::path& path) {
  auto extension = lower_extension(path);
  if (!extension) return std::nullopt;
  if (*extension == "png") return "image/png";
  if (*extension == "jpg" || *extension == "jpeg") return "image/jpeg";
  if (*extension == "gif") return "image/gif";
  if (*extension == "webp") return "image/webp";
  return std::nullopt;
}

fs::path chat_attachments_dir(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "chat_attachments";
}

core::Status stage_inline_attachments(const std::vector<ChatAttachment>& attachments, const fs::path& attachments_dir,
                                      TurnAttachments& turn) {
  if (attachments.empty()) return {};
  for (const auto& attachment : attachments) QV_TRY(core::check_utf8_file_name(attachment.name));
  auto folder = attachments_dir / core::new_uuid();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::fail("Failed to create attachment dir: " + ec.message());
  // The folder is new for this call, so names need comparing only with each other and not with
  // files on disk.
  std::set<std::string> taken;
  for (const auto& attachment : attachments) {
    auto parsed = parse_chat_data_url(attachment.data_url);
    if (!parsed) return std::unexpected(parsed.error());
    auto path = folder / first_free_name(sanitize_attachment_name(attachment.name), taken);
    std::string_view bytes(reinterpret_cast<const char*>(parsed->bytes.data()), parsed->bytes.size());
    if (auto written = storage::write_file_durable_stored(path, bytes); !written) {
      return core::fail("Failed to save attachment: " + written.error().detail());
    }
    // The type inside the data URL wins over the content type sent beside it.
    auto mime = parsed->mime_type ? parsed->mime_type : attachment.content_type;
    // Either sign is enough: "talk.mp3" sent as application/octet-stream is still media, and its
    // entry keeps that type.
    if ((mime && is_audio_or_video_mime(*mime)) || media_mime_from_extension(path)) {
      turn.media.push_back({path, attachment.name, mime});
    }
    auto image = mime ? normalize_image_mime(*mime) : std::nullopt;
    // The extension is asked only when the type names no supported picture, so image/png under the
    // name "x.gif" stays image/png.
    if (!image) image = image_mime_from_extension(path);
    if (image) turn.images.push_back({path, *image});
    turn.paths.push_back(path);
    turn.names.push_back(attachment.name + " (" + mime.value_or("application/octet-stream") + ")");
  }
  return {};
}

std::string attachment_display_name(const fs::path& path) {
  auto name = normal_file_name(path);
  if (name && core::is_valid_utf8(*name)) return *name;
  return core::sanitize_utf8(path.native());
}

std::vector<std::string> attachment_display_names(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(attachment_display_name(path));
  return names;
}

void add_attachment_file_paths(const std::vector<std::string>& paths, TurnAttachments& turn) {
  for (const auto& text : paths) {
    fs::path path(text);
    if (auto mime = media_mime_from_extension(path)) turn.media.push_back({path, attachment_display_name(path), mime});
    if (auto mime = image_mime_from_extension(path)) turn.images.push_back({path, *mime});
    turn.paths.push_back(path);
  }
  // One name is added for each path in the same order, so names and paths that matched by index
  // before still do.
  for (const auto& text : paths) turn.names.push_back(attachment_display_name(fs::path(text)));
}

InlinedImages inline_image_candidates(const std::vector<ImageCandidate>& candidates) {
  InlinedImages result;
  for (const auto& candidate : candidates) {
    // The limit counts pictures inlined, not candidates tried, so a skipped file uses no place.
    // With five inlined, a further candidate sets the notice without being examined.
    if (result.images.size() == kMaxInlineImages) {
      result.left_out = true;
      break;
    }
    auto mime = normalize_image_mime(candidate.mime_type);
    std::error_code ec;
    // The size is asked before the read so that an oversized file is not loaded into memory. A
    // file of exactly 10 * 1024 * 1024 = 10,485,760 bytes still passes.
    auto size = mime ? fs::file_size(candidate.path, ec) : 0;
    auto bytes = (!mime || ec || size == 0 || size > kMaxInlineImageBytes)
                     ? core::Result<std::string>(core::fail("left out"))
                     : core::read_text_file(candidate.path);
    // The size is checked again on the bytes actually read, since the file may have changed after
    // it was measured.
    if (!bytes || bytes->empty() || bytes->size() > kMaxInlineImageBytes) {
      result.left_out = true;
      continue;
    }
    std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    InlineImage image{*mime, core::base64_data_url(*mime, view), std::nullopt};
    auto name = candidate.path.filename().native();
    // A name that is empty or not UTF-8 is left unset; the picture itself is still sent.
    if (!name.empty() && core::is_valid_utf8(name)) image.file_name = name;
    result.images.push_back(std::move(image));
  }
  return result;
}

std::string media_transcript_block(std::string_view name, std::string_view transcript) {
  // Invalid bytes are replaced first because the counting below relies on well-formed characters.
  // The marker comes on top of the limit: 12,001 characters give 12,000 and then "...[truncated]".
  auto text = core::sanitize_utf8(core::trim(transcript));
  bool cut = false;
  auto keep = prefix_bytes_for_chars(text, kMaxMediaTranscriptChars, cut);
  std::string body = text.substr(0, keep);
  if (cut) body += "...[truncated]";
  return "File: " + std::string(name) + "\nTranscript:\n" + body;
}

}  // namespace quorvil::chat
