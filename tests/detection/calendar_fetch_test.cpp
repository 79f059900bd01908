// The event fetch against the calendar peer as both providers: the requests it sends, its
// paging and limits, the next links it follows, and the failure codes with the delays the
// providers ask for.
#include <gtest/gtest.h>

#include "calendars/calendar_fetch.h"
#include "calendars/calendar_sync.h"
#include "core/net/http_client.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace quorvil::calendars {
namespace calendar_fetch_test {

core::Json google_item(int n, bool cancelled = false) {
  core::Json item = {{"id", "g" + std::to_string(n)},
                     {"summary", "Meeting " + std::to_string(n)},
                     {"start", {{"dateTime", "2025-03-04T09:00:00+01:00"}}},
                     {"end", {{"dateTime", "2025-03-04T10:00:00+01:00"}}}};
  if (cancelled) item["status"] = "cancelled";
  return item;
}

core::Json google_page(int first, int count, std::optional<std::string> next, int cancelled = 0) {
  core::Json items = core::Json::array();
  for (int i = 0; i < count; ++i) items.push_back(google_item(first + i, i < cancelled));
  core::Json page = {{"items", items}};
  if (next) page["nextPageToken"] = *next;
  return {{"json", page}};
}

core::Json outlook_item(const std::string& id) {
  return {{"id", id},
          {"subject", "Review"},
          {"isAllDay", false},
          {"isCancelled", false},
          {"start", {{"dateTime", "2025-03-04T08:00:00.0000000"}, {"timeZone", "UTC"}}},
          {"end", {{"dateTime", "2025-03-04T09:00:00.0000000"}, {"timeZone", "UTC"}}}};
}

core::Json outlook_page(std::vector<std::string> ids, std::optional<std::string> next) {
  core::Json value = core::Json::array();
  for (const auto& id : ids) value.push_back(outlook_item(id));
  core::Json page = {{"value", value}};
  if (next) page["@odata.nextLink"] = *next;
  return {{"json", page}};
}

core::Json failing(int status, std::optional<std::string> retry_after = std::nullopt) {
  core::Json entry = {{"status", status}, {"json", {{"error", "scripted"}}}};
  if (retry_after) entry["headers"] = {{"Retry-After", *retry_after}};
  return entry;
}

class CalendarFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = testing::PeerProcess::start("calendar_peer.py");
    ASSERT_TRUE(started) << started.error().message;
    peer = new testing::PeerProcess(std::move(*started));
    core::net::HttpClientOptions options;
    options.timeout = std::chrono::seconds(20);
    options.max_redirects = 0;
    client = *core::net::HttpClient::build(options);
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
    client.reset();
  }

  void script(const core::Json& value) {
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = peer->url("/__peer/script");
    request.json(value);
    auto answer = testing::run(client->send(std::move(request)));
    ASSERT_TRUE(answer && answer->status == 200);
    core::net::HttpRequest forget;
    forget.method = "DELETE";
    forget.url = peer->url("/__peer/requests");
    ASSERT_TRUE(testing::run(client->send(std::move(forget))));
  }
  core::Json requests() { return *testing::fetch_json(peer->url("/__peer/requests")); }

  ConfiguredProvider provider(CalendarProvider kind, std::string endpoint = {}) {
    ConfiguredProvider config;
    config.kind = kind;
    config.client_id = "client";
    config.events_endpoint = endpoint.empty() ? peer->url(kind == CalendarProvider::Google ? "/google/events"
                                                                                        : "/outlook/events")
                                              : endpoint;
    config.api_client = client;
    return config;
  }
  FetchResult<std::vector<CalendarEvent>> fetch(CalendarProvider kind, std::string endpoint = {}) {
    CalendarEventWindow window{core::SystemTime(std::chrono::seconds(1741046400)),
                               core::SystemTime(std::chrono::seconds(1743638400) + std::chrono::milliseconds(250))};
    return testing::run(fetch_calendar_events(provider(kind, std::move(endpoint)), "scripted", window));
  }

  static testing::PeerProcess* peer;
  static std::shared_ptr<core::net::HttpClient> client;
};

testing::PeerProcess* CalendarFetchTest::peer = nullptr;
std::shared_ptr<core::net::HttpClient> CalendarFetchTest::client;

std::string header(const core::Json& request, std::string_view name) {
  for (const auto& pair : request["headers"]) {
    if (pair[0] == name) return pair[1];
  }
  return {};
}

TEST_F(CalendarFetchTest, GoogleAsksForOnePageWhenThereIsNoNextToken) {
  script({{"google_events", {google_page(0, 3, std::nullopt)}}});
  auto events = fetch(CalendarProvider::Google);
  ASSERT_TRUE(events) << events.error().code;
  EXPECT_EQ(events->size(), 3u);
  auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(header(seen[0], "Authorization"), "Bearer scripted");
  EXPECT_EQ(seen[0]["query"].dump(),
            R"([["timeMin","2025-03-04T00:00:00+00:00"],["timeMax","2025-04-03T00:00:00.250+00:00"],)"
            R"(["singleEvents","true"],["orderBy","startTime"],["maxResults","50"],)"
            R"x(["fields","nextPageToken,items(id,summary,start(date,dateTime),end(date,dateTime),status,attendees(displayName,resource))"]])x");
}

TEST_F(CalendarFetchTest, PagingStopsAtFiveRequestsOrTwoHundredFiftyKeptEvents) {
  core::Json pages = core::Json::array();
  for (int i = 0; i < 6; ++i) pages.push_back(google_page(i * 50, 50, "t" + std::to_string(i + 1)));
  script({{"google_events", pages}});
  auto events = fetch(CalendarProvider::Google);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 250u);
  auto seen = requests();
  ASSERT_EQ(seen.size(), 5u) << "the sixth page is not asked for";
  EXPECT_EQ(seen[1]["query"].back().dump(), R"(["pageToken","t1"])");

  script({{"google_events", {google_page(0, 60, "more", 10), google_page(100, 50, "more"), google_page(200, 50, "more"),
                             google_page(300, 50, "more"), google_page(400, 50, "more"), google_page(500, 50, std::nullopt)}}});
  events = fetch(CalendarProvider::Google);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 250u);
  EXPECT_EQ(events->front().id, "g10") << "cancelled items do not count";
  EXPECT_EQ(requests().size(), 5u);

  core::Json endless = core::Json::array();
  for (int i = 0; i < 6; ++i) endless.push_back(outlook_page({"o" + std::to_string(i)}, "$ORIGIN/outlook/events?page=2"));
  script({{"outlook_events", endless}});
  events = fetch(CalendarProvider::Outlook);
  ASSERT_TRUE(events) << "a next link still offered after five requests ends the fetch without a failure";
  EXPECT_EQ(events->size(), 5u);
  EXPECT_EQ(requests().size(), 5u);
}

TEST_F(CalendarFetchTest, OutlookFollowsItsNextLinksAndKeepsTheFirstCopyOfAnEvent) {
  script({{"outlook_events", {outlook_page({"a", "b"}, "$ORIGIN/outlook/events?%24skiptoken=x%2By"),
                              outlook_page({"b", "c"}, std::nullopt)}}});
  auto events = fetch(CalendarProvider::Outlook, peer->url("/outlook/events?tenant=1"));
  ASSERT_TRUE(events) << events.error().code;
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[2].id, "c");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(header(seen[0], "Prefer"), R"(outlook.timezone="UTC")");
  EXPECT_EQ(seen[0]["query"].dump(),
            R"([["tenant","1"],["startDateTime","2025-03-04T00:00:00+00:00"],["endDateTime","2025-04-03T00:00:00.250+00:00"],)"
            R"(["$select","id,subject,start,end,originalStartTimeZone,originalEndTimeZone,isAllDay,isCancelled,attendees,hideAttendees,isOrganizer,webLink"],)"
            R"(["$orderby","start/dateTime"],["$top","50"]])");
  EXPECT_EQ(seen[1]["query"].dump(), R"([["$skiptoken","x+y"]])") << "the link's query is sent unchanged";
}

TEST_F(CalendarFetchTest, FailuresEndTheFetchWithTheirCodes) {
  struct Case {
    const char* name;
    CalendarProvider provider;
    core::Json pages;
    CalendarFetchFailure failure;
  };
  using enum CalendarProvider;
  const Case cases[] = {
      {"next link to another host", Outlook, {outlook_page({"a"}, "http://127.0.0.2:1/outlook/events")}, {"events"}},
      {"next link to another path", Outlook, {outlook_page({"a"}, "$ORIGIN/outlook/other")}, {"events"}},
      {"next link with a user name", Outlook,
       {outlook_page({"a"}, "http://me@" + peer->url("/outlook/events").substr(7))}, {"events"}},
      {"503 with Retry-After 120", Outlook, {failing(503, "120")}, {"limited", 120}},
      {"503 with Retry-After 999999", Outlook, {failing(503, "999999")}, {"limited", 86400}},
      {"503 without Retry-After", Outlook, {failing(503)}, {"outlook_unavailable"}},
      {"outlook 401", Outlook, {failing(401, "30")}, {"access_rejected"}},
      {"outlook 404", Outlook, {failing(404)}, {"events"}},
      {"outlook body not a page", Outlook, {{{"body", "[]"}}}, {"events"}},
      {"google 403", Google, {failing(403)}, {"events"}},
      {"google 429", Google, {failing(429)}, {"limited", 0}},
      {"google 401 with Retry-After", Google, {failing(401, "60")}, {"expired"}},
      {"google page refused", Google, {{{"json", {{"items", {{{"id", 5}}}}}}}}, {"events"}},
      {"a failure on the third page", Google,
       {google_page(0, 10, "p2"), google_page(10, 10, "p3"), failing(500)}, {"events"}},
  };
  for (const auto& c : cases) {
    script({{c.provider == Google ? "google_events" : "outlook_events", c.pages}});
    auto events = fetch(c.provider);
    ASSERT_FALSE(events) << c.name;
    EXPECT_EQ(events.error(), c.failure) << c.name << ": " << events.error().code;
  }
  EXPECT_EQ(fetch(Outlook, "calendar.example/events").error(), CalendarFetchFailure{"configuration"});
  auto closed = "http://127.0.0.1:" + std::to_string(testing::free_tcp_port()) + "/events";
  EXPECT_EQ(fetch(Outlook, closed).error(), CalendarFetchFailure{"network"});
  EXPECT_EQ(fetch(Google, closed).error(), CalendarFetchFailure{"network"});
}

TEST_F(CalendarFetchTest, TheAccessTokenIsRenewedWithSixtySecondsLeftOrWhenRefusedAndOnlyOnce) {
  const Instant now = Instant{} + std::chrono::hours(3);
  auto config = provider(CalendarProvider::Outlook);
  config.token_endpoint = peer->url("/outlook/token");
  auto count = [&](std::string_view path) {
    int n = 0;
    for (const auto& request : requests()) n += request["path"] == path;
    return n;
  };
  std::string refresh_token = "refresh-old";
  auto sync = [&](std::string access_token, std::chrono::seconds left) {
    ConnectionTokens tokens{refresh_token, CachedAccessToken{std::move(access_token), now + left}, "c"};
    auto events = testing::run(fetch_events_with_token_refresh(tokens, config, std::nullopt, [now] { return now; }));
    return std::pair{events, tokens};
  };
  const core::Json page = outlook_page({"a"}, std::nullopt);

  script({{"outlook_events", {page}}});
  auto [kept, kept_tokens] = sync("scripted", std::chrono::seconds(61));
  EXPECT_TRUE(kept);
  EXPECT_EQ(count("/outlook/token"), 0);
  EXPECT_EQ(kept_tokens.access_token->access_token, "scripted");

  script({{"outlook_events", {page}}});
  auto [renewed, renewed_tokens] = sync("scripted", std::chrono::seconds(60));
  EXPECT_TRUE(renewed) << "exactly sixty seconds left is too close";
  EXPECT_EQ(count("/outlook/token"), 1);
  EXPECT_NE(renewed_tokens.access_token->access_token, "scripted");
  EXPECT_NE(renewed_tokens.refresh_token, "refresh-old") << "the rotated refresh token is taken";
  // The peer now honours only the refresh tokens it issued.
  refresh_token = renewed_tokens.refresh_token;

  script({{"outlook_events", {failing(401), page}}});
  auto [retried, retried_tokens] = sync("scripted", std::chrono::hours(1));
  EXPECT_TRUE(retried) << "a refused token is renewed once and the fetch made again";
  EXPECT_EQ(count("/outlook/token"), 1);

  script({{"outlook_events", {failing(401)}}});
  auto [refused, refused_tokens] = sync("scripted", std::chrono::hours(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CalendarFetchFailure{"events"}) << "refused again after the renewal";
  EXPECT_EQ(count("/outlook/token"), 1);
}

TEST(CalendarFailureClassification, RetryAfterIsAHintOnlyAsAPositiveWholeNumber) {
  struct Case {
    std::optional<std::string> retry_after;
    int status;
    CalendarFetchFailure failure;
  };
  const Case cases[] = {
      {"120", 500, {"limited", 120}},
      {"+5", 400, {"limited", 5}},
      {"200000", 503, {"limited", 86400}},
      {"0", 503, {"events"}},
      {"-5", 503, {"events"}},
      {"+", 503, {"events"}},
      {"++5", 503, {"events"}},
      {" 5", 503, {"events"}},
      {"abc", 503, {"events"}},
      {"123456789012345678901", 503, {"events"}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 503, {"events"}},
      {"abc", 429, {"limited", 0}},
      {std::nullopt, 429, {"limited", 0}},
  };
  for (const auto& c : cases) {
    core::net::HttpResponse response;
    response.status = c.status;
    if (c.retry_after) response.headers.emplace_back("Retry-After", *c.retry_after);
    EXPECT_EQ(classify_http_failure(response, "events"), c.failure) << c.retry_after.value_or("-");
  }
}

}  // namespace calendar_fetch_test
}  // namespace quorvil::calendars
