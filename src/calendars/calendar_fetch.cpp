#include "calendars/calendar_fetch.h"

#include <fmt/format.h>

#include <charconv>
#include <unordered_set>
#include <utility>

#include "calendars/event_normalise.h"
#include "calendars/provider_pages.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/net/url.h"
#include "core/text.h"
#include "core/utc_stamp.h"

namespace quorvil::calendars {
namespace {

constexpr std::string_view kCalendarFetchLog = "quorvil::calendars::fetch";
constexpr std::string_view kGoogleFields =
    "nextPageToken,items(id,summary,start(date,dateTime),end(date,dateTime),status,attendees(displayName,resource))";
constexpr std::string_view kOutlookSelect =
    "id,subject,start,end,originalStartTimeZone,originalEndTimeZone,isAllDay,isCancelled,attendees,hideAttendees,"
    "isOrganizer,webLink";

using Pairs = std::vector<std::pair<std::string_view, std::string>>;

std::string query_text(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += core::net::form_urlencode(key) + "=" + core::net::form_urlencode(value);
  }
  return out;
}

std::string with_query(std::string_view address, std::string_view query) {
  std::string out(address.substr(0, address.find('#')));
  out.push_back(out.find('?') == std::string::npos ? '?' : '&');
  out += query;
  return out;
}

core::net::HttpRequest get(std::string url, const std::string& access_token) {
  core::net::HttpRequest request;
  request.url = std::move(url);
  request.header("Authorization", "Bearer " + access_token);
  return request;
}

std::string_view path_of(const core::net::Url& url) {
  std::string_view target = url.target;
  return target.substr(0, target.find('?'));
}

bool same_origin_and_path(const core::net::Url& a, const core::net::Url& b) {
  return a.scheme == b.scheme && core::to_lower_ascii(a.host) == core::to_lower_ascii(b.host) && a.port == b.port &&
         path_of(a) == path_of(b);
}

std::optional<std::string> printable_request_id(const core::net::HttpResponse& response) {
  auto id = response.header("request-id");
  if (!id) return std::nullopt;
  for (char c : *id) {
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  }
  if (!core::canonical_uuid(*id)) return std::nullopt;
  return id;
}

core::Task<FetchResult<std::vector<CalendarEvent>>> fetch_google(const ConfiguredProvider& config,
                                                                 std::string access_token, CalendarEventWindow window) {
  std::vector<CalendarEvent> events;
  std::optional<std::string> page_token;
  for (int requests = 1;; ++requests) {
    Pairs pairs{{"timeMin", core::format_utc_stamp(window.start)},
                {"timeMax", core::format_utc_stamp(window.end)},
                {"singleEvents", "true"},
                {"orderBy", "startTime"},
                {"maxResults", "50"},
                {"fields", std::string(kGoogleFields)}};
    if (page_token) pairs.emplace_back("pageToken", *page_token);
    auto response = co_await config.api_client->send(get(with_query(config.events_endpoint, query_text(pairs)), access_token));
    if (!response) co_return std::unexpected(fetch_failure("network"));
    if (response->status == 401) co_return std::unexpected(fetch_failure("expired"));
    if (!response->success()) co_return std::unexpected(classify_http_failure(*response, "events"));
    auto page = read_google_page(response->body);
    if (!page) co_return std::unexpected(fetch_failure("events"));
    for (const auto& item : page->items) {
      if (events.size() >= kMaxFetchedEvents) break;
      if (auto event = normalise_google_event(item)) events.push_back(std::move(*event));
    }
    page_token = std::move(page->next_page_token);
    if (!page_token || events.size() >= kMaxFetchedEvents || requests >= kMaxFetchRequests) co_return events;
  }
}

core::Task<FetchResult<std::vector<CalendarEvent>>> fetch_outlook(const ConfiguredProvider& config,
                                                                  std::string access_token, CalendarEventWindow window) {
  auto first = core::net::parse_url(config.events_endpoint);
  if (!first) co_return std::unexpected(fetch_failure("configuration"));
  Pairs pairs{{"startDateTime", core::format_utc_stamp(window.start)},
              {"endDateTime", core::format_utc_stamp(window.end)},
              {"$select", std::string(kOutlookSelect)},
              {"$orderby", "start/dateTime"},
              {"$top", "50"}};
  std::string url = with_query(config.events_endpoint, query_text(pairs));
  std::vector<CalendarEvent> events;
  std::unordered_set<std::string> seen;
  for (int requests = 0; requests < kMaxFetchRequests; ++requests) {
    auto request = get(url, access_token);
    request.header("Prefer", "outlook.timezone=\"UTC\"");
    auto response = co_await config.api_client->send(std::move(request));
    if (!response) {
      bool timed_out = response.error().code == core::net::kErrorTimeout;
      core::log::debug(kCalendarFetchLog, "Outlook calendar request failed before receiving a response",
                       {{"timed_out", timed_out}});
      co_return std::unexpected(fetch_failure(timed_out ? "outlook_unavailable" : "network"));
    }
    if (!response->success()) {
      core::log::debug(kCalendarFetchLog, "Outlook calendar request returned an error",
                       {{"status", response->status}, {"request_id", printable_request_id(*response)}});
      if (response->status == 401) co_return std::unexpected(fetch_failure("access_rejected"));
      bool server_side = response->status >= 500 && response->status <= 599;
      co_return std::unexpected(classify_http_failure(*response, server_side ? "outlook_unavailable" : "events"));
    }
    auto page = read_outlook_page(response->body);
    if (!page) co_return std::unexpected(fetch_failure("events"));
    for (const auto& item : page->value) {
      if (events.size() >= kMaxFetchedEvents) break;
      auto event = normalise_outlook_event(item);
      if (event && seen.insert(event->id).second) events.push_back(std::move(*event));
    }
    if (!page->next_link || events.size() >= kMaxFetchedEvents) co_return events;
    auto next = core::net::parse_url(*page->next_link);
    if (!next || !same_origin_and_path(*first, *next)) co_return std::unexpected(fetch_failure("events"));
    url = *page->next_link;
  }
  co_return events;
}

}  // namespace

CalendarEventWindow default_event_window(core::SystemTime now) {
  return {now - std::chrono::days(1), now + std::chrono::days(30)};
}

CalendarFetchFailure classify_http_failure(const core::net::HttpResponse& response, std::string_view fallback) {
  if (auto header = response.header("Retry-After")) {
    std::string_view digits = *header;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t seconds = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    bool whole = !digits.empty() && error == std::errc{} && end == digits.data() + digits.size() &&
                 digits.front() >= '0' && digits.front() <= '9';
    if (whole && seconds > 0) return {"limited", std::min(seconds, kMaxRetryAfterSeconds)};
  }
  if (response.status == 429) return {"limited", 0};
  return fetch_failure(fallback);
}

core::Task<FetchResult<std::vector<CalendarEvent>>> fetch_calendar_events(const ConfiguredProvider& config,
                                                                          std::string access_token,
                                                                          std::optional<CalendarEventWindow> window) {
  auto span = window.value_or(default_event_window(core::now_utc()));
  if (config.kind == CalendarProvider::Google) co_return co_await fetch_google(config, std::move(access_token), span);
  co_return co_await fetch_outlook(config, std::move(access_token), span);
}

}  // namespace quorvil::calendars
