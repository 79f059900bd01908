// A meeting's chat history, "data/chat.json": the messages the user and the agent exchanged
// about it, oldest first, always replaced as a whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::chat {

struct ChatMessageAttachment {
  std::string name;
  std::string path;

  friend bool operator==(const ChatMessageAttachment&, const ChatMessageAttachment&) = default;
  static constexpr auto fields() {
    return core::record<ChatMessageAttachment>("ChatMessageAttachment",
                                               core::field("name", &ChatMessageAttachment::name),
                                               core::field("path", &ChatMessageAttachment::path));
  }
};

struct ChatMessage {
  std::string role;
  std::string content;
  std::string created_at;
  std::vector<ChatMessageAttachment> attachments;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
  static constexpr auto fields() {
    return core::record<ChatMessage>("ChatMessage", core::field("role", &ChatMessage::role),
                                     core::field("content", &ChatMessage::content),
                                     core::field("createdAt", &ChatMessage::created_at),
                                     core::field("attachments", &ChatMessage::attachments).or_default().omit_when_empty());
  }
};

// The list's one JSON form: the file's, indented, and the one carried in command answers.
core::Json chat_messages_to_json(const std::vector<ChatMessage>& messages);
// One JSON array of messages; one bad message (or a key given twice) fails the list.
core::Result<std::vector<ChatMessage>> parse_chat_messages(std::string_view text);

std::filesystem::path chat_file_path(const storage::StorageRoot& root, std::string_view session_id);

// An empty list when the file cannot be examined; Io or Json when it cannot be read.
storage::StorageResult<std::vector<ChatMessage>> load_chat_messages(const storage::StorageRoot& root,
                                                                     std::string_view session_id);
// The writers of one meeting's history take one lock of that meeting, so that no write undoes
// another; the file is replaced durably (flushed, renamed, its folder flushed).
// Replaces the whole history (NotSignedIn with no active account on an account-scoped root).
storage::StorageStatus write_chat_messages(const storage::StorageRoot& root, std::string_view session_id,
                                            const std::vector<ChatMessage>& messages);
// Load, append, write: a history that cannot be read is never overwritten.
storage::StorageStatus append_chat_message(const storage::StorageRoot& root, std::string_view session_id,
                                            const ChatMessage& message);

}  // namespace quorvil::chat
