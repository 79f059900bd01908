// Audio and video files a chat message brings, transcribed into its prompt: a transcript
// block per medium, and one warning line per medium that could not be read or transcribed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_attachments.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::chat_commands {

// The prompt with the transcript suffix, then the warnings suffix (each from its template,
// or "{}\n\n{}" when that is missing or renders empty).
std::string append_media_suffixes(std::string prompt, const std::vector<std::string>& blocks,
                                  const std::vector<std::string>& warnings);

using VoiceTranscriber = std::function<core::Task<core::Result<std::string>>(std::vector<std::uint8_t>,
                                                                            std::optional<std::string>)>;

// The speech service of transcribe_voice for the application.
VoiceTranscriber app_voice_transcriber(host::AppHandle app);

// Never fails: every failure becomes a warning line the agent sees.
core::Task<std::string> append_media_transcripts(std::string prompt, std::vector<chat::UploadedMedia> media,
                                                 VoiceTranscriber transcribe);

}  // namespace quorvil::chat_commands
