// The key under which an imported file's whole-meeting transcript is cached: the media bytes and
// everything that shapes the transcription request (language, key terms, route, model), so that
// a cached transcript is reused only for an identical request.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sha256.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kTranscriptCacheModel = "scribe_v2";

// {"keyterms","language","model","route","schema":1}, compact; the route is "elevenlabs", or
// "relay:" and the relay's base address without its trailing slashes.
std::string transcript_cache_settings(std::string_view language, const std::vector<std::string>& keyterms,
                                      const std::optional<std::string>& relay_base_url);

// 64 lower-case hexadecimal digits: SHA-256 over the media bytes followed by the settings.
std::string transcript_cache_key(std::string_view media, std::string_view language,
                                 const std::vector<std::string>& keyterms,
                                 const std::optional<std::string>& relay_base_url);

// The same key over a file's bytes, read in blocks; fails with the read error's text.
core::Result<std::string> transcript_cache_key_of_file(const std::filesystem::path& media, std::string_view language,
                                                       const std::vector<std::string>& keyterms,
                                                       const std::optional<std::string>& relay_base_url);

}  // namespace quorvil::visual_commands
