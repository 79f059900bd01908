// A short voice clip recorded in the front end (dictation into a text field, or an audio or
// video file a chat message brings) turned into text by the whole-file speech service, with
// the authentication the key file and the signed-in account allow. Nothing is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::batch_transcription {

// The upload's extension by the exact MIME type; "webm" for any other or none.
std::string_view voice_file_extension(const std::optional<std::string>& mime_type);

// The words of every returned line joined by spaces and trimmed. Rejects with "No audio data
// provided", the authentication's message, "Voice transcription failed: {}" or
// "ElevenLabs returned empty transcript".
core::Task<core::Result<std::string>> transcribe_voice(std::vector<std::uint8_t> audio,
                                                       std::optional<std::string> mime_type, host::AppHandle app);

}  // namespace quorvil::batch_transcription
