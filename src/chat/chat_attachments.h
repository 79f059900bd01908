// The files a chat message brings: inline attachments (pasted or dropped, carried as data
// URLs) stored in the meeting's "data/chat_attachments", paths of files on disk, and how
// audio, video and pictures are told apart for the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "storage/storage_root.h"

namespace quorvil::chat {

inline constexpr std::size_t kMaxInlineImages = 5;
inline constexpr std::uintmax_t kMaxInlineImageBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxMediaTranscriptChars = 12000;

struct ChatAttachment {
  std::string name;
  std::optional<std::string> content_type;
  std::string data_url;

  static constexpr auto fields() {
    return core::record<ChatAttachment>("ChatAttachment", core::field("name", &ChatAttachment::name),
                                        core::field("contentType", &ChatAttachment::content_type),
                                        core::field("dataUrl", &ChatAttachment::data_url));
  }
};

struct ParsedDataUrl {
  std::optional<std::string> mime_type;
  std::vector<std::uint8_t> bytes;
};

struct UploadedMedia {
  std::filesystem::path path;
  std::string name;
  std::optional<std::string> mime_type;
  friend bool operator==(const UploadedMedia&, const UploadedMedia&) = default;
};

struct ImageCandidate {
  std::filesystem::path path;
  std::string mime_type;
  friend bool operator==(const ImageCandidate&, const ImageCandidate&) = default;
};

struct InlineImage {
  std::string mime_type;
  std::string data_url;
  std::optional<std::string> file_name;
};

// What a turn learns of its files, each list in input order.
struct TurnAttachments {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> names;  // for the prompt
  std::vector<UploadedMedia> media;
  std::vector<ImageCandidate> images;
};

core::Result<ParsedDataUrl> parse_chat_data_url(std::string_view text);
std::string sanitize_attachment_name(std::string_view name);
bool is_audio_or_video_mime(std::string_view mime);
std::optional<std::string> media_mime_from_extension(const std::filesystem::path& path);
std::optional<std::string> normalize_image_mime(std::string_view mime);
std::optional<std::string> image_mime_from_extension(const std::filesystem::path& path);

// The meeting's "data/chat_attachments".
std::filesystem::path chat_attachments_dir(const storage::StorageRoot& root, std::string_view session_id);

// Writes the attachments into a fresh sub-folder of `attachments_dir`, each under a temporary
// name renamed into place. Equal cleaned names get " (2)", " (3)", ... before the extension;
// the names shown keep the user's text. A name that is not UTF-8 refuses them all before
// anything is written; else it stops at the first failure, and files written stay.
core::Status stage_inline_attachments(const std::vector<ChatAttachment>& attachments,
                                      const std::filesystem::path& attachments_dir, TurnAttachments& turn);

// Files on disk named by the message: media and pictures by extension, then their display
// names after every path.
void add_attachment_file_paths(const std::vector<std::string>& paths, TurnAttachments& turn);

// The path's last component when it is a normal name in UTF-8, else the whole path.
std::string attachment_display_name(const std::filesystem::path& path);
std::vector<std::string> attachment_display_names(const std::vector<std::filesystem::path>& paths);

struct InlinedImages {
  std::vector<InlineImage> images;
  bool left_out = false;  // one "image_not_viewable" notice
};
InlinedImages inline_image_candidates(const std::vector<ImageCandidate>& candidates);

// "File: {}\nTranscript:\n{}" with the trimmed transcript cut to 12,000 characters.
std::string media_transcript_block(std::string_view name, std::string_view transcript);

}  // namespace quorvil::chat
