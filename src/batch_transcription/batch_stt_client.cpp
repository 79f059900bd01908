/*
 * Sends one recording to a speech service and reduces the reply to timed items plus a language.
 * The authorization variant, settled beforehand, selects the path: one multipart request straight
 * to the vendor, or three requests in sequence through the server (obtain an upload slot, put the
 * audio there, ask for the transcription). Both paths pass each response through the same
 * classifier, so callers see the same error kinds whichever route was taken. Those kinds matter
 * beyond the message, because the retry logic decides by them.
 */
#include "batch_transcription/batch_stt_client.h"

#include <fmt/format.h>

#include "core/net/url.h"
#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::batch_transcription {
namespace {

using capture::AudioPipelineError;
using Kind = capture::AudioPipelineError::Kind;
using core::net::HttpRequest;
using core::net::HttpResponse;

// Long meetings take minutes to upload and transcribe.
constexpr std::chrono::minutes kBatchRequestLimit{15};
constexpr std::size_t kAnswerExcerpt = 512;

// Makes the detail text of a refusal: the status and at most the first 512 bytes of the trimmed
// body, so a long error page does not flood logs and failure records.
std::string answer_excerpt(const HttpResponse& response) {
  std::string_view body = core::trim(response.body);
  if (body.size() > kAnswerExcerpt) body = body.substr(0, kAnswerExcerpt);
  return fmt::format("HTTP {}: {}", response.status, body);
}

bool speaks_of_quota(std::string_view body) {
  std::string lower(body);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be when char is signed.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("quota") != std::string::npos;
}

// The credit test must come before the general 4xx branch, which would otherwise take 402 and 403
// too. For example, 402 and a 403 containing "Quota exceeded" become credit errors, a 403 with
// other text or a 401 is permanent, and a 503 is a transport error that may be retried.
AudioPipelineError refusal_of(const HttpResponse& response) {
  if (response.status == 402 || (response.status == 403 && speaks_of_quota(response.body))) {
    return AudioPipelineError::of(Kind::AsrInsufficientCredit, answer_excerpt(response));
  }
  if (response.status >= 400 && response.status < 500) return AudioPipelineError::of(Kind::AsrPermanent, answer_excerpt(response));
  return AudioPipelineError::of(Kind::AsrTransport, answer_excerpt(response));
}

// Folds the two ways a request can fail, no response at all and a response with a failing status,
// into one pipeline error. A value returned from here therefore has a success status.
capture::PipelineResult<HttpResponse> answered(core::Result<HttpResponse> sent) {
  if (!sent) return std::unexpected(AudioPipelineError::of(Kind::AsrTransport, describe_http_error(sent.error())));
  if (!sent->success()) return std::unexpected(refusal_of(*sent));
  return std::move(*sent);
}

capture::PipelineResult<core::Json> json_answer(const HttpResponse& response) {
  auto json = response.json();
  if (!json || !json->is_object()) {
    return std::unexpected(AudioPipelineError::of(Kind::AsrTransport, "the service's answer is not a JSON object"));
  }
  return std::move(*json);
}

// Missing or wrongly typed fields are not errors: without a "words" array the items stay an empty
// array, and without a string "language_code" the language stays empty. Only a body that is not a
// JSON object fails.
capture::PipelineResult<BatchAnswer> batch_answer(const HttpResponse& response) {
  auto json = json_answer(response);
  if (!json) return std::unexpected(json.error());
  BatchAnswer answer;
  auto words = json->find("words");
  if (words != json->end() && words->is_array()) answer.items = std::move(*words);
  auto language = json->find("language_code");
  if (language != json->end() && language->is_string()) answer.language = language->get<std::string>();
  return answer;
}

// Strips every trailing slash, because the paths appended to it begin with one: a base ending in
// "//" still gives a single slash before "api".
std::string trimmed_base(std::string_view base) {
  std::string out(core::trim(base));
  while (out.ends_with('/')) out.pop_back();
  return out;
}

HttpRequest direct_request(const DirectBatchAuth& auth, const BatchUpload& upload) {
  HttpRequest request;
  request.method = "POST";
  request.url = auth.batch_url;
  request.timeout = kBatchRequestLimit;
  request.header("xi-api-key", auth.api_key);
  request.multipart.push_back({"model_id", std::string(kBatchModel), std::nullopt, std::nullopt, std::nullopt});
  // In-memory bytes take precedence over the path. Exactly one source is filled in: either the
  // part's content with no file, or empty content with the file to read.
  if (upload.bytes) {
    request.multipart.push_back({"file", *upload.bytes, std::nullopt, upload.upload_name, upload.mime_type});
  } else {
    request.multipart.push_back({"file", {}, upload.file, upload.upload_name, upload.mime_type});
  }
  if (!upload.language.empty()) {
    request.multipart.push_back({"language_code", upload.language, std::nullopt, std::nullopt, std::nullopt});
  }
  // Each term is a separate form part under the same name, whereas the relay request sends all
  // terms as one JSON array.
  for (const auto& term : upload.keyterms) {
    request.multipart.push_back({"keyterms", term, std::nullopt, std::nullopt, std::nullopt});
  }
  request.multipart.push_back({"timestamps_granularity", "word", std::nullopt, std::nullopt, std::nullopt});
  request.multipart.push_back({"diarize", "true", std::nullopt, std::nullopt, std::nullopt});
  return request;
}

HttpRequest routed_json_request(const account::ServerCredentials& server, std::string_view path, const core::Json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = trimmed_base(server.base_url) + std::string(path);
  request.timeout = kBatchRequestLimit;
  request.header("Authorization", "Bearer " + server.token);
  request.json(body);
  return request;
}

// The bodies are built outside the coroutines: GCC 12 mishandles braced JSON there.
HttpRequest upload_slot_request(const account::ServerCredentials& server, const BatchUpload& upload, std::uint64_t size) {
  return routed_json_request(
      server, "/api/upload-url",
      core::Json{{"fileName", upload.upload_name}, {"contentType", upload.mime_type}, {"size", size}});
}

HttpRequest relay_transcribe_request(const account::ServerCredentials& server, const BatchUpload& upload,
                                     const std::string& file_key) {
  core::Json body{{"fileKey", file_key},
                  {"modelId", kBatchModel},
                  {"keyterms", upload.keyterms},
                  {"timestampsGranularity", "word"},
                  {"diarize", true}};
  // The key is left out, not sent empty, when no language was chosen, so that the service detects
  // it.
  if (!upload.language.empty()) body["languageCode"] = upload.language;
  return routed_json_request(server, "/api/transcribe", body);
}

AudioPipelineError unusable_upload_slot() {
  return AudioPipelineError::of(Kind::AsrTransport, "the upload address answer is not usable");
}

// The server, the client and the upload are held by reference across several suspensions, so the
// caller has to keep them alive until the task ends. Each step needs the one before it: the slot
// answer supplies the address for the audio and the key that names it in the final request.
core::Task<capture::PipelineResult<BatchAnswer>> transcribe_routed(core::net::HttpClient& client,
                                                                  const account::ServerCredentials& server,
                                                                  const BatchUpload& upload) {
  std::error_code ec;
  // The size is part of the slot request, so it must be known before anything is sent. The error
  // code can only be set on the file branch; with in-memory bytes it stays clear.
  const std::uint64_t size = upload.bytes ? upload.bytes->size() : std::filesystem::file_size(upload.file, ec);
  if (ec) co_return std::unexpected(AudioPipelineError::of(Kind::Io, fmt::format("{}: {}", upload.file.string(), ec.message())));
  auto asked = co_await client.send(upload_slot_request(server, upload, size));
  const auto slot = QV_CO_TRY(answered(std::move(asked)));
  const auto slot_json = QV_CO_TRY(json_answer(slot));
  auto upload_url = slot_json.find("uploadUrl");
  auto file_key = slot_json.find("fileKey");
  // The type checks have to precede the get calls, which throw on a value that is not a string.
  // The address is also checked before it is used as the target of the upload.
  if (upload_url == slot_json.end() || !upload_url->is_string() || !core::net::is_web_address(upload_url->get<std::string>()) ||
      file_key == slot_json.end() || !file_key->is_string()) {
    co_return std::unexpected(unusable_upload_slot());
  }

  HttpRequest put;
  put.method = "PUT";
  put.url = upload_url->get<std::string>();
  put.timeout = kBatchRequestLimit;
  // Uses the same type that was declared when the slot was requested. The bearer token is not
  // added to this request, which goes to the address the slot answer named.
  put.header("Content-Type", upload.mime_type);
  if (upload.bytes) {
    put.body = *upload.bytes;
  } else {
    put.body_file = upload.file;
  }
  auto put_sent = co_await client.send(std::move(put));
  // Only the status of the upload counts; its body is dropped.
  QV_CO_TRY(answered(std::move(put_sent)));

  auto transcribe_sent = co_await client.send(relay_transcribe_request(server, upload, file_key->get<std::string>()));
  const auto transcribed = QV_CO_TRY(answered(std::move(transcribe_sent)));
  co_return batch_answer(transcribed);
}

}  // namespace

// Decides the route before any audio is sent. The routed branch ignores the user's key entirely,
// and the direct branch ignores the credentials. Both configured strings are trimmed first, so a
// key made only of spaces counts as missing and a blank address falls back to the default one.
core::Result<BatchAsrAuth> resolve_batch_asr_auth(bool use_server, const settings::ElevenlabsConfig& elevenlabs,
                                                  const std::optional<account::ServerCredentials>& credentials) {
  if (use_server) {
    if (!credentials) return core::fail(std::string(kBatchRoutedNeedsCredentials));
    return RoutedBatchAuth{*credentials};
  }
  std::string key(core::trim(elevenlabs.api_key));
  if (key.empty()) {
    return core::fail(std::string(settings::kMissingElevenlabsKey));
  }
  std::string url(core::trim(elevenlabs.batch_url));
  if (url.empty()) url = std::string(kDefaultBatchUrl);
  return DirectBatchAuth{std::move(key), std::move(url)};
}


// Takes the upload by value so that it lives in this coroutine's frame while the routed path
// refers to it; the client and the authorization are references and must outlive the task. A
// single call makes no second try, which is left to transcribe_with_retry.
core::Task<capture::PipelineResult<BatchAnswer>> transcribe_audio_file(core::net::HttpClient& client,
                                                                       const BatchAsrAuth& auth, BatchUpload upload) {
  if (const auto* routed = std::get_if<RoutedBatchAuth>(&auth)) {
    co_return co_await transcribe_routed(client, routed->credentials, upload);
  }
  const auto& direct = std::get<DirectBatchAuth>(auth);
  auto direct_sent = co_await client.send(direct_request(direct, upload));
  const auto sent = QV_CO_TRY(answered(std::move(direct_sent)));
  co_return batch_answer(sent);
}

}  // namespace quorvil::batch_transcription
