// Fetching an account's job-profile document from the product server: one GET with the
// bearer token (one retry after a time-out or failed connection), the older per-kind model
// list when the server has no profile endpoint, and the checks of the document. No cache.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "model_jobs/model_job_scope.h"

namespace quorvil::model_jobs {

inline constexpr std::size_t kRoutingBodyLimit = 65536;

inline constexpr std::string_view kProfilesUnavailable = "Quorvil job profiles unavailable; retry or ask an administrator";
inline constexpr std::string_view kRoutingTooLarge = "Model routing response exceeds limit";
inline constexpr std::string_view kRoutingUnreadable = "Cannot read model routing";
inline constexpr std::string_view kRoutingNotJson = "Invalid model routing response";
inline constexpr std::string_view kSignInAgain = "Sign in to Quorvil again to select a model";
inline constexpr std::string_view kSignIn = "Sign in to Quorvil to select a model";
inline constexpr std::string_view kRoutingClientFailed = "Cannot initialize model routing";
inline constexpr std::string_view kInvalidProfiles = "Invalid Quorvil job profiles";
inline constexpr std::string_view kUnsupportedProfileVersion =
    "Unsupported Quorvil job profile version; update the desktop client";
inline constexpr std::string_view kInvalidProfileRevision = "Invalid Quorvil profile revision";
inline constexpr std::string_view kInvalidLegacyRouting = "Invalid legacy model routing response";
inline constexpr std::string_view kAccountChanged = "Quorvil account changed during processing";

struct JobProfileFetchError {
  std::string message;  // reported by the failed job as it is
  bool error_transient = false;  // a time-out or failed connection: a later try may succeed
};

template <class T>
using FetchResult = std::expected<T, JobProfileFetchError>;

struct ProfileFetchOptions {
  std::chrono::milliseconds timeout{5000};  // connection, response and body together
  std::chrono::milliseconds retry_delay{150};
};

// A 2xx body: its text and its JSON value.
struct RoutingBody {
  std::string text;
  core::Json value;
};

// One GET with at most one retry; nullopt for status 404.
core::Task<FetchResult<std::optional<RoutingBody>>> fetch_routing_json(std::shared_ptr<core::net::HttpClient> client,
                                                                       std::string url, std::string token,
                                                                       ProfileFetchOptions options);

// One fetch of the account's document, without any cache.
core::Task<FetchResult<SharedJobProfiles>> fetch_job_profile_document(std::string address, std::string token,
                                                                      ProfileFetchOptions options = {});

}  // namespace quorvil::model_jobs
