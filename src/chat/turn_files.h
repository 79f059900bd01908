// The file operations around a chat turn: the attachment records stored with the user's
// message, the scan of the output folder for files the agent wrote during the turn, and the
// comparison that tells a working copy the agent left untouched from one it changed.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chat/chat_history.h"

namespace quorvil::chat {

// Name: the last component when it is a normal name in UTF-8, else "attachment".
std::vector<ChatMessageAttachment> chat_message_attachments(const std::vector<std::filesystem::path>& paths);

// The folder's own regular files (links followed) whose own modification time is not
// before `since`, leaving out the named files and Office package parts; listing order.
// Never fails: an unreadable folder or entry is skipped.
std::vector<std::filesystem::path> output_files_written_since(const std::filesystem::path& folder,
                                                              const std::set<std::string, std::less<>>& leave_out,
                                                              std::chrono::system_clock::time_point since);

// The names of the folder's entries; empty when it cannot be listed.
std::set<std::string, std::less<>> folder_entry_names(const std::filesystem::path& folder);

// Both are readable regular files with the same bytes.
bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvil::chat
