/*
 * Reads an account's job profiles over HTTP in three layers: fetch_job_profile_document checks the
 * address and token and builds the client, fetch_routing_json adds the retry, and fetch_once makes
 * one request and reads its body. A 404 travels up as an empty optional, not as an error, and that
 * alone sends the flow on to the older endpoint. Failures carry a transient flag, which decides
 * whether the retry layer tries again. Either endpoint's answer ends as a JobProfileDocument,
 * stored with a key made from the same base and token.
 */
#include "model_jobs/profile_fetch.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "core/log.h"
#include "model_jobs/routing_address.h"

namespace quorvil::model_jobs {
namespace {

namespace net = core::net;

constexpr std::string_view kFetchLogTarget = "model_jobs";
constexpr std::string_view kTransportWarning = "model-profile transport";

JobProfileFetchError fetch_error(std::string_view message, bool transient = false) {
  return JobProfileFetchError{std::string(message), transient};
}

bool is_transient(const core::Error& error) { return error.code == net::kErrorTimeout || error.code == net::kErrorConnect; }

// The words are fixed, so the log gets a category and not the error's own text; a code without a
// case here counts as "transport".
std::string_view failure_category(const core::Error& error) {
  if (error.code == net::kErrorTimeout) return "timeout";
  if (error.code == net::kErrorConnect) return "connect";
  if (error.code == net::kErrorInvalidRequest) return "request";
  return "transport";
}

// The steady clock keeps a change of system time out of the figure, and the floor of 0 keeps a
// negative count from becoming a huge unsigned one.
std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// nullopt means "not known", not a failure: the count kept while reading the body still applies.
std::optional<std::uint64_t> announced_length(const net::HttpStream& stream) {
  auto length = net::find_header(stream.headers(), "Content-Length");
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull cannot go
  // out of range; twenty digits might.
  if (!length || length->empty() || length->size() > 19) return std::nullopt;
  if (!std::all_of(length->begin(), length->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::stoull(*length);
}

// One attempt: the body of a 2xx answer, nullopt for 404, or the failure.
core::Task<FetchResult<std::optional<RoutingBody>>> fetch_once(const std::shared_ptr<net::HttpClient>& client,
                                                               const std::string& url, const std::string& token,
                                                               const ProfileFetchOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  net::HttpRequest request;
  request.url = url;
  request.header("Authorization", "Bearer " + token);
  request.timeout = options.timeout;
  request.connect_timeout = options.timeout;
  auto opened = co_await client->open_stream(std::move(request));
  if (!opened) {
    core::log::warn(kFetchLogTarget, kTransportWarning,
                    {{"phase", "request_failed"}, {"category", failure_category(opened.error())},
                     {"elapsed_ms", millis_since(started)}});
    co_return std::unexpected(fetch_error(kProfilesUnavailable, is_transient(opened.error())));
  }
  net::HttpStream stream = std::move(*opened);
  const int status = stream.status();
  // Leaves before the warning below, since the caller treats a missing endpoint as an answer.
  if (status == 404) co_return std::optional<RoutingBody>();
  if (status < 200 || status > 299) {
    core::log::warn(kFetchLogTarget, kTransportWarning,
                    {{"phase", "http_failed"}, {"status", status}, {"elapsed_ms", millis_since(started)}});
    // Neither status failure is marked transient, so a 503 is not retried although a time-out is.
    if (status == 401) co_return std::unexpected(fetch_error(kSignInAgain));
    co_return std::unexpected(fetch_error(fmt::format("Quorvil job profiles unavailable (HTTP {})", status)));
  }
  const auto length = announced_length(stream);
  // Refuses before any of the body is read; an absent or too low length is caught by the count in
  // the loop.
  if (length && *length > kRoutingBodyLimit) co_return std::unexpected(fetch_error(kRoutingTooLarge));
  RoutingBody body;
  while (true) {
    auto chunk = co_await stream.next();
    if (!chunk) {
      core::log::warn(kFetchLogTarget, kTransportWarning,
                      {{"phase", "body_failed"}, {"category", failure_category(chunk.error())},
                       {"elapsed_ms", millis_since(started)}});
      // A transient failure halfway through the body is retried as well. The next attempt starts
      // with an empty body, so two partial texts are never joined.
      co_return std::unexpected(fetch_error(kRoutingUnreadable, is_transient(chunk.error())));
    }
    if (!*chunk) break;
    // Tested before appending, so the text never exceeds the limit: with 65000 bytes held, a chunk
    // of 536 is taken and one of 537 refused.
    if (body.text.size() + (*chunk)->size() > kRoutingBodyLimit) co_return std::unexpected(fetch_error(kRoutingTooLarge));
    body.text += **chunk;
  }
  auto parsed = core::parse_json(body.text);
  if (!parsed) co_return std::unexpected(fetch_error(kRoutingNotJson));
  body.value = std::move(*parsed);
  co_return std::optional<RoutingBody>(std::move(body));
}

FetchResult<sidecars::JobProfileDocument> checked_profile_document(const RoutingBody& body) {
  auto document = sidecars::parse_job_profile_document(body.text);
  if (!document) return std::unexpected(fetch_error(kInvalidProfiles));
  // Comes before the revision check, so a newer schema gets the message to update the client
  // whatever its revision looks like.
  if (document->schema_version != 1) return std::unexpected(fetch_error(kUnsupportedProfileVersion));
  const bool hex_revision =
      document->version.size() == 64 && std::all_of(document->version.begin(), document->version.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      });
  // A compatibility document may carry any revision text; others need 64 hex digits, in either
  // case.
  if (!document->compatibility && !hex_revision) return std::unexpected(fetch_error(kInvalidProfileRevision));
  return std::move(*document);
}

FetchResult<sidecars::JobProfileDocument> legacy_document(const std::optional<RoutingBody>& body) {
  sidecars::JobProfileDocument document;
  document.schema_version = 1;
  document.compatibility = true;
  // With neither endpoint present the result is a valid document with an empty legacy map, not an
  // error.
  if (!body) return document;
  if (!body->value.is_object()) return std::unexpected(fetch_error(kInvalidLegacyRouting));
  for (const auto& [kind, model] : body->value.items()) {
    // One entry that is not a string refuses the whole list, so no partial map is returned.
    if (!model.is_string()) return std::unexpected(fetch_error(kInvalidLegacyRouting));
    document.legacy[kind] = model.get<std::string>();
  }
  return document;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

// Takes its arguments by value because fetch_once holds references to them across its suspensions;
// this coroutine's frame keeps them alive.
core::Task<FetchResult<std::optional<RoutingBody>>> fetch_routing_json(std::shared_ptr<net::HttpClient> client,
                                                                       std::string url, std::string token,
                                                                       ProfileFetchOptions options) {
  auto first = co_await fetch_once(client, url, token, options);
  // A 404 is a value here, so it returns at once like a success; only a transient failure goes on
  // to the second attempt.
  if (first || !first.error().error_transient) co_return first;
  core::log::warn(kFetchLogTarget, kTransportWarning, {{"phase", "retrying_transport"}, {"attempt", 2}});
  co_await core::sleep_for(options.retry_delay);
  auto second = co_await fetch_once(client, url, token, options);
  co_return second;
}

core::Task<FetchResult<SharedJobProfiles>> fetch_job_profile_document(std::string address, std::string token,
                                                                      ProfileFetchOptions options) {
  auto base = normalize_routing_base(address);
  if (!base) co_return std::unexpected(fetch_error(base.error().message));
  if (blank(token)) co_return std::unexpected(fetch_error(kSignIn));
  net::HttpClientOptions client_options;
  client_options.timeout = options.timeout;
  client_options.connect_timeout = options.timeout;
  // No redirect is followed, so the bearer token goes only to the checked base address.
  client_options.max_redirects = 0;
  auto client = net::HttpClient::build(client_options);
  if (!client) co_return std::unexpected(fetch_error(kRoutingClientFailed));

  auto profiles_read = co_await fetch_routing_json(*client, *base + "/api/model-job-profiles", token, options);
  auto profiles = QV_CO_TRY(std::move(profiles_read));
  FetchResult<sidecars::JobProfileDocument> document;
  if (profiles) {
    document = checked_profile_document(*profiles);
  } else {
    // Reached only after a 404: a server error or an invalid profile document is reported and does
    // not fall back to the older list.
    auto legacy_read = co_await fetch_routing_json(*client, *base + "/api/model-jobs", token, options);
    auto legacy = QV_CO_TRY(std::move(legacy_read));
    document = legacy_document(legacy);
  }
  auto checked = QV_CO_TRY(std::move(document));
  auto fetched = std::make_shared<AccountJobProfiles>();
  fetched->account_key = routing_account_key(*base, token);
  fetched->document = std::move(checked);
  co_return SharedJobProfiles(std::move(fetched));
}

}  // namespace quorvil::model_jobs
