/*
 * Turns one recorded clip into a single trimmed string by way of the whole-file transcription
 * client. transcribe_voice refuses empty audio, takes settings and authentication from the app,
 * packs the bytes into an upload, waits for the answer and joins the line texts. Missing settings
 * fall back to defaults, while missing authentication, a client or request failure and an empty
 * transcript each end the call with an error.
 */
#include "batch_transcription/voice_transcription.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "account/server_credentials.h"
#include "batch_transcription/batch_stt_client.h"
#include "batch_transcription/batch_transcription.h"
#include "batch_transcription/batch_words.h"
#include "core/ids.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "summary/languages.h"

namespace quorvil::batch_transcription {
namespace {

// Without a state container, or before a config has been registered in it, the default settings
// apply, so callers need no failure path.
settings::AsrTranscriptionSettings voice_asr_settings(const host::AppHandle& app) {
  if (!app.states) return {};
  if (auto config = app.states->try_state<settings::ConfigWrapper>()) return config->copy().asr_transcription;
  return {};
}

// Returns the matched language's asr_code, or an empty string when the primary language is not
// recognised.
std::string voice_language(const settings::AsrTranscriptionSettings& asr) {
  if (const summary::Language* language = summary::normalize_language_code(to_string(asr.primary_language))) {
    return language->asr_code;
  }
  return {};
}

core::Result<BatchAsrAuth> voice_auth(const host::AppHandle& app, const settings::AsrTranscriptionSettings& asr) {
  const settings::ApiKeysConfig keys = settings::config_or_default(settings::load_api_keys_config());
  std::optional<account::ServerCredentials> credentials;
  if (asr.use_velterand_server) {
    auto resolved = account::resolve_server_credentials(app);
    if (resolved) {
      credentials = std::move(*resolved);
    } else {
      // A failed resolution is logged and not returned. The credentials stay empty and
      // resolve_batch_asr_auth decides whether the call can go on without them.
      std::printf("[transcribe_voice] credential resolution failed: %s\n", resolved.error().message.c_str());
      std::fflush(stdout);
    }
  }
  return resolve_batch_asr_auth(asr.use_velterand_server, keys.asr.elevenlabs, credentials);
}

}  // namespace

std::string_view voice_file_extension(const std::optional<std::string>& mime_type) {
  // The views point to string literals, so the returned extension outlives the call. The
  // comparison is exact: "audio/webm;codecs=opus" matches no row and gets "webm" from the fallback
  // at the end.
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {"audio/webm", "webm"}, {"audio/mp4", "m4a"},  {"audio/wav", "wav"},  {"audio/x-wav", "wav"},
      {"audio/ogg", "ogg"},   {"audio/mpeg", "mp3"}, {"audio/flac", "flac"}, {"video/mp4", "mp4"},
      {"video/quicktime", "mov"}};
  if (mime_type) {
    for (auto [mime, extension] : kTable) {
      if (*mime_type == mime) return extension;
    }
  }
  return "webm";
}

// The parameters are taken by value because the coroutine still needs them after it has been
// suspended.
core::Task<core::Result<std::string>> transcribe_voice(std::vector<std::uint8_t> audio,
                                                       std::optional<std::string> mime_type, host::AppHandle app) {
  if (audio.empty()) co_return core::fail("No audio data provided");
  const auto asr = voice_asr_settings(app);
  auto auth = voice_auth(app, asr);
  if (!auth) co_return std::unexpected(auth.error());
  BatchUpload upload;
  // The bytes are copied once into a shared read-only string, so copying the upload does not copy
  // the audio.
  upload.bytes = std::make_shared<const std::string>(audio.begin(), audio.end());
  upload.upload_name = "recording." + std::string(voice_file_extension(mime_type));
  // The default agrees with the "webm" that voice_file_extension gives when there is no type. An
  // unlisted type is sent on unchanged, although its file name ends in "webm".
  upload.mime_type = mime_type.value_or("audio/webm");
  upload.language = voice_language(asr);
  auto client = batch_http_client(app);
  if (!client) co_return core::fail("Voice transcription failed: " + client.error().message);
  // client is a local of the coroutine and so lives until the awaited request has ended.
  auto answer = co_await transcribe_audio_file(**client, *auth, std::move(upload));
  if (!answer) co_return core::fail("Voice transcription failed: " + answer.error().display());
  std::string text;
  for (const auto& line : batch_transcript_lines(answer->items, BatchLineSource{core::new_uuid(), std::nullopt})) {
    // The space goes in only once there is text, so "a" and "b" give "a b" and empty first lines
    // add nothing.
    if (!text.empty()) text.push_back(' ');
    text += line.text;
  }
  auto trimmed = std::string(core::trim(text));
  // Tested after trimming, so a transcript of nothing but spaces is an error too.
  if (trimmed.empty()) co_return core::fail("ElevenLabs returned empty transcript");
  co_return trimmed;
}

}  // namespace quorvil::batch_transcription
