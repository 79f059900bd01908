/*
 * Builds the text that goes to the realtime service: the websocket address with its configuration
 * in the query, and the JSON messages for audio and commits. The functions share no state, and a
 * bad address comes back as a transport error.
 */
#include "live_transcription/realtime_messages.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/text.h"

namespace quorvil::live_transcription {
namespace {

using capture::AudioPipelineError;

std::unexpected<AudioPipelineError> bad_url(std::string_view why) {
  return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::AsrTransport,
                                                fmt::format("bad realtime WS URL: {}", why)));
}

bool valid_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: with a signed char, values above 0x7F would give a negative index
  // into the hex table. "a b&c" becomes "a+b%26c", and a UTF-8 "é" becomes "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

capture::PipelineResult<std::string> build_realtime_url(std::string_view address, std::string_view model,
                                                        std::string_view language, std::uint32_t sample_rate,
                                                        const std::optional<std::string>& token) {
  const std::string_view trimmed = core::trim(address);
  const auto scheme_end = trimmed.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return bad_url("relative URL without a base");
  for (char c : trimmed.substr(0, scheme_end))
    if (!valid_scheme_char(c)) return bad_url("invalid scheme");
  const std::string_view rest = trimmed.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty()) return bad_url("empty host");
  for (unsigned char c : trimmed)
    if (c <= 0x20 || c == 0x7F) return bad_url("invalid character in URL");

  std::string base(trimmed);
  std::string fragment;
  // The fragment is set aside and put back last, since a query placed after '#' would belong to
  // the fragment. It also keeps a '?' inside the fragment from being taken for the start of a
  // query below.
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  std::string query;
  query += "model_id=" + form_encode(model);
  query += "&audio_format=pcm_" + std::to_string(sample_rate);
  query += "&include_timestamps=true&commit_strategy=vad&vad_silence_threshold_secs=1.5";
  // An empty language leaves the parameter out. The token differs: only an absent one is left out,
  // and an empty one still adds "&token=".
  if (!language.empty()) query += "&language_code=" + form_encode(language);
  if (token) query += "&token=" + form_encode(*token);

  const auto question = base.find('?');
  if (question == std::string::npos) {
    // A bare authority gets the root path, as a parsed URL would print it.
    if (authority_end == std::string_view::npos) base += '/';
    base += '?';
  } else if (question + 1 < base.size() && base.back() != '&') {
    base += '&';
  }
  return base + query + fragment;
}

std::string audio_message(std::span<const std::uint8_t> pcm, std::uint32_t sample_rate) {
  // Doubled braces are literal braces to the formatter. Base64 has no character that JSON must
  // escape, so the audio can be inserted as it is.
  return fmt::format(R"({{"audio_base_64":"{}","commit":false,"message_type":"input_audio_chunk","sample_rate":{}}})",
                     core::base64_encode(pcm), sample_rate);
}

std::string commit_message(std::uint32_t sample_rate) {
  return fmt::format(R"({{"audio_base_64":"","commit":true,"message_type":"input_audio_chunk","sample_rate":{}}})",
                     sample_rate);
}

}  // namespace quorvil::live_transcription
