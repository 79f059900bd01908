// Routing one model job: the relay profile chosen from the document, compatibility routing
// with a legacy model, and the failed routes with their texts.
#include <gtest/gtest.h>

#include "model_jobs/job_route.h"
#include "support/log_capture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::model_jobs {
namespace {

using core::Json;
using sidecars::ModelJobKind;

// The expected relay bases keep only the scheme and host of this address: its /v1 is dropped, and
// another /v1 follows the job name at the end of the relay path.
constexpr std::string_view kAddress = "https://api.example.com/v1";

// A profile that passes every check for the jobs below. The cases spoil a copy of it, so a refusal
// can be put down to the fields they change.
sidecars::Profile valid_profile() {
  sidecars::Profile p;
  p.model = "gpt-relay";
  p.channel_id = 3;
  p.protocol = "responses";
  p.image_input = true;
  p.tool_use = true;
  p.context_window = 8192;
  p.output_limit = 1024;
  return p;
}

// Routing takes the document through shared ownership, so each call wraps its own copy and no case
// can affect another.
SharedJobProfiles shared(sidecars::JobProfileDocument document) {
  auto out = std::make_shared<AccountJobProfiles>();
  out->document = std::move(document);
  return out;
}

// Holds a single profile, stored under the job's wire name. The 64-character version matters to
// the result, because it becomes a segment of the relay path.
sidecars::JobProfileDocument document_with(std::string kind, sidecars::Profile profile) {
  sidecars::JobProfileDocument d;
  d.schema_version = 1;
  d.version = std::string(64, 'c');
  d.profiles[std::move(kind)] = std::move(profile);
  return d;
}

// "relay <job> <relay base>", "compatibility", or the error text.
std::string outcome(const sidecars::JobProfileDocument& document, ModelJobKind kind) {
  // The choice is a variant, and both error and relay are tested by type. What remains is
  // compatibility routing, so a further alternative would also be reported as that until it gets a
  // branch here.
  RelayChoice choice = build_job_relay_route(shared(document), kAddress, kind);
  if (auto* error = std::get_if<std::string>(&choice)) return *error;
  if (auto* resolved = std::get_if<sidecars::ResolvedJobProfile>(&choice)) {
    return "relay " + resolved->job + " " + resolved->relay_base;
  }
  return "compatibility";
}

TEST(JobRouteTest, RelayChoicesOfADocument) {
  const std::string revision(64, 'c');
  const std::string summary_relay =
      "relay meeting_summary https://api.example.com/api/model-job-relay/" + revision + "/meeting_summary/v1";
  // Takes the profile by value inside, so each change starts from a fresh valid one and changes
  // never add up across cases.
  auto with = [](auto change) {
    sidecars::Profile p = valid_profile();
    change(p);
    return p;
  };
  // The document still holds a usable meeting_summary profile, which shows that the compatibility
  // flag wins over it.
  sidecars::JobProfileDocument compatibility = document_with("meeting_summary", valid_profile());
  compatibility.compatibility = true;
  // Without the legacy entry a visual report would borrow the meeting_summary profile. Its own
  // legacy model comes before that fallback and leads to compatibility routing.
  sidecars::JobProfileDocument visual_legacy = document_with("meeting_summary", valid_profile());
  visual_legacy.legacy["visual_report"] = "openai/gpt-v";
  // The visual report has no profile here and meeting_summary has only an error, so the fallback
  // passes on that error under the summary's name. The image_review profile plays no part.
  sidecars::JobProfileDocument visual_refused = document_with("image_review", valid_profile());
  visual_refused.errors["meeting_summary"] = "over budget";
  // Profile and error are stored for the same job, and the error must win.
  sidecars::JobProfileDocument review_refused = document_with("image_review", valid_profile());
  review_refused.errors["image_review"] = "paused";

  struct Case {
    sidecars::JobProfileDocument document;
    ModelJobKind kind;
    std::string expected;
  };
  // A visual report without a profile of its own takes the summary's, and its relay path then
  // names meeting_summary. A window of 4095 is too small; an output limit equal to the window is
  // allowed, but zero is not. Reasoning efforts compare by exact letter case, so High is not
  // covered by high, and an empty list of supported efforts is fine as long as none is configured.
  const Case cases[] = {
      {document_with("meeting_summary", valid_profile()), ModelJobKind::MeetingSummary, summary_relay},
      {compatibility, ModelJobKind::MeetingSummary, "compatibility"},
      {document_with("meeting_summary", valid_profile()), ModelJobKind::VisualReport, summary_relay},
      {document_with("visual_report", valid_profile()), ModelJobKind::VisualReport,
       "relay visual_report https://api.example.com/api/model-job-relay/" + revision + "/visual_report/v1"},
      {visual_legacy, ModelJobKind::VisualReport, "compatibility"},
      {visual_refused, ModelJobKind::VisualReport, "Quorvil meeting_summary profile: over budget"},
      {review_refused, ModelJobKind::ImageReview, "Quorvil image_review profile: paused"},
      {document_with("meeting_summary", valid_profile()), ModelJobKind::TaskExecution,
       "Configure the Quorvil task_execution job profile"},
      {document_with("meeting_summary", with([](auto& p) { p.context_window = 4095; p.output_limit = 1; })),
       ModelJobKind::MeetingSummary, "Invalid Quorvil meeting_summary job profile"},
      {document_with("meeting_summary", with([](auto& p) { p.output_limit = p.context_window; })),
       ModelJobKind::MeetingSummary, summary_relay},
      {document_with("meeting_summary", with([](auto& p) { p.output_limit = 0; })), ModelJobKind::MeetingSummary,
       "Invalid Quorvil meeting_summary job profile"},
      {document_with("meeting_summary", with([](auto& p) { p.channel_id = 0; })), ModelJobKind::MeetingSummary,
       "Invalid Quorvil meeting_summary job profile"},
      {document_with("meeting_summary", with([](auto& p) { p.protocol = "completions"; })),
       ModelJobKind::MeetingSummary, "Invalid Quorvil meeting_summary job profile"},
      {document_with("meeting_summary", with([](auto& p) { p.model = "openai/gpt"; })), ModelJobKind::MeetingSummary,
       "Invalid Quorvil meeting_summary job profile"},
      {document_with("screenshot_terminology", with([](auto& p) { p.image_input = false; })),
       ModelJobKind::ScreenshotTerminology, "Quorvil screenshot profile requires image input"},
      {document_with("image_review", with([](auto& p) { p.image_input = false; })), ModelJobKind::ImageReview,
       "Quorvil screenshot profile requires image input"},
      {document_with("task_execution", with([](auto& p) { p.tool_use = false; })), ModelJobKind::TaskExecution,
       "Quorvil execution profile requires tool use"},
      {document_with("meeting_summary",
                     with([](auto& p) { p.reasoning_effort = "High"; p.supported_reasoning = {"high"}; })),
       ModelJobKind::MeetingSummary, "Unsupported configured reasoning effort"},
      {document_with("meeting_summary",
                     with([](auto& p) { p.reasoning_effort = "high"; p.supported_reasoning = {"low", "high"}; })),
       ModelJobKind::MeetingSummary, summary_relay},
      {document_with("meeting_summary", with([](auto& p) { p.supported_reasoning = {}; })),
       ModelJobKind::MeetingSummary, summary_relay},
  };
  for (const auto& c : cases) {
    // The wire name only labels a failure. Several cases share a kind, so the expected text is
    // what tells them apart.
    EXPECT_EQ(outcome(c.document, c.kind), c.expected) << sidecars::job_kind_wire_name(c.kind);
  }
}

TEST(JobRouteTest, LegacyModelsOfCompatibilityRouting) {
  // Model and variant are both set, so each case shows whether they survive or are replaced by the
  // legacy model.
  settings::OpencodeConfig config;
  config.model = "openai/configured";
  config.variant = "high";
  struct Case {
    std::optional<std::string_view> legacy;
    ModelJobKind kind;
    std::optional<std::string> model;
    std::optional<std::string> variant;
    bool pinned;
  };
  // A usable legacy id replaces the configured model, is pinned, and clears the variant unless the
  // job is task execution. The result has a single provider prefix: openai-codex/ is rewritten to
  // openai/, and a bare gpt-plain gains one. An id with a blank inside counts as no legacy model,
  // so the configured model and variant stay and nothing is pinned.
  const Case cases[] = {
      {"openai/gpt-4o", ModelJobKind::TranscriptCorrection, "openai/gpt-4o", std::nullopt, true},
      {"openai/gpt-4o", ModelJobKind::TaskExecution, "openai/gpt-4o", "high", true},
      {"openai-codex/gpt-5-codex", ModelJobKind::MeetingSummary, "openai/gpt-5-codex", std::nullopt, true},
      {"gpt-plain", ModelJobKind::MeetingSummary, "openai/gpt-plain", std::nullopt, true},
      {"openai/has space", ModelJobKind::MeetingSummary, "openai/configured", "high", false},
      {std::nullopt, ModelJobKind::MeetingSummary, "openai/configured", "high", false},
  };
  for (const auto& c : cases) {
    const ModelJobRoute route = build_legacy_job_route(config, c.legacy, c.kind);
    SCOPED_TRACE(c.legacy.value_or("(none)"));
    EXPECT_EQ(route.config.model, c.model);
    EXPECT_EQ(route.config.variant, c.variant);
    EXPECT_EQ(route.model_pinned, c.pinned);
    // Compatibility routing falls back and does not fail: even the unusable id produces no error,
    // and no relay profile is attached.
    EXPECT_FALSE(route.resolved || route.error);
  }
}

TEST(JobRouteTest, ModelIds) {
  EXPECT_TRUE(is_valid_model_id(std::string(200, 'm')));
  // 200 characters are the most allowed. The no-break space and the ideographic space take several
  // bytes each in UTF-8, so a check for ASCII white space alone would let them through.
  for (const std::string& invalid : {std::string(201, 'm'), std::string(""), std::string("a/b"), std::string("a b"),
                                     std::string("a\u00a0b"), std::string("a\u3000b"), std::string("a\tb")}) {
    EXPECT_FALSE(is_valid_model_id(invalid)) << invalid;
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty cache and a peer
// without recorded requests. Calls within one test share both.
class RouteResolutionTest : public ::testing::Test {
 protected:
  settings::OpencodeConfig relay_config() {
    settings::OpencodeConfig config;
    // Together with the peer's address and the token, this sends route resolution to the scripted
    // peer. The variant is there to show which routes keep it.
    config.use_velterand_server = true;
    config.override_global_config = true;
    config.server_base_url = peer.url("");
    config.user_token = "token-1";
    config.variant = "medium";
    return config;
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  JobProfileCache cache;
};

TEST_F(RouteResolutionTest, WithoutTheProductServerNothingIsFetched) {
  settings::OpencodeConfig config = relay_config();
  config.use_velterand_server = false;
  const ModelJobRoute route = testing::run(resolve_model_job_route(config, ModelJobKind::MeetingSummary, cache));
  // The configuration must come back unchanged, and the empty list of peer paths proves that no
  // profile request was made on the way.
  EXPECT_EQ(route.config, config);
  EXPECT_FALSE(route.model_pinned || route.resolved || route.error);
  EXPECT_TRUE(testing::peer_paths(peer).empty());
}

TEST_F(RouteResolutionTest, RelayFailedAndCompatibilityRoutes) {
  testing::script_peer(peer, {{"/api/model-job-profiles",
                               {{{"json", testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}})}}}}});
  testing::LogCapture log;
  const ModelJobRoute relay = testing::run(resolve_model_job_route(relay_config(), ModelJobKind::MeetingSummary, cache));
  ASSERT_TRUE(relay.resolved) << relay.error.value_or("");
  EXPECT_TRUE(relay.model_pinned);
  // A relay route leaves the configuration as it was; the relay's details travel in resolved.
  EXPECT_EQ(relay.config, relay_config());
  EXPECT_TRUE(log.contains("Quorvil job profile selected"));

  // The same document has no task_execution profile. Asking again would not help, so the error is
  // not transient, yet the route is pinned and can't slip back to the configured model.
  const ModelJobRoute missing = testing::run(resolve_model_job_route(relay_config(), ModelJobKind::TaskExecution, cache));
  EXPECT_EQ(missing.error, "Configure the Quorvil task_execution job profile");
  EXPECT_TRUE(missing.model_pinned);
  EXPECT_FALSE(missing.error_transient);

  // The peer's answer changes while the cache stays the same. The sign-in error shows that the new
  // status reaches the caller and that the document fetched before doesn't hide it.
  testing::script_peer(peer, {{"/api/model-job-profiles", {{{"status", 401}}}}});
  const ModelJobRoute refused = testing::run(resolve_model_job_route(relay_config(), ModelJobKind::MeetingSummary, cache));
  EXPECT_EQ(refused.error, "Sign in to Quorvil again to select a model");

  testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", {{"schema_version", 1}, {"compatibility", true},
                                                                      {"legacy", {{"meeting_summary", "openai/gpt-s"}}}}}}}}});
  const ModelJobRoute visual = testing::run(resolve_model_job_route(relay_config(), ModelJobKind::VisualReport, cache));
  EXPECT_EQ(visual.config.model, "openai/gpt-s") << "visual_report falls back to the summary's legacy model";
  EXPECT_FALSE(visual.config.variant);
  // Borrowing the summary's legacy model does not turn the job into a summary: the route keeps the
  // kind that was asked for.
  EXPECT_EQ(visual.kind, ModelJobKind::VisualReport);
  EXPECT_TRUE(log.contains("Quorvil legacy model routing compatibility mode"));
}

// A transient failure of the correction route is refreshed from the document the scope
// already holds, without a request; nothing else is.
TEST_F(RouteResolutionTest, TranscriptCorrectionRefreshUsesTheScopesDocument) {
  testing::script_peer(peer, {{"/api/model-job-profiles",
                               {{{"json", testing::profile_document_json(
                                              {{"transcript_correction", testing::relay_profile_json()}})}}}}});
  // Built by hand, so that no request is made before the scope is entered and the single fetch at
  // the end can be counted.
  ModelJobRoute transient;
  transient.config = relay_config();
  transient.kind = ModelJobKind::TranscriptCorrection;
  transient.error = "Quorvil job profiles unavailable; retry or ask an administrator";
  transient.error_transient = true;
  transient.model_pinned = true;
  // Differs from the transient route in one flag, which must therefore be the reason it is not
  // refreshed.
  ModelJobRoute lasting = transient;
  lasting.error_transient = false;

  EXPECT_FALSE(refresh_transcript_correction_route(transient)) << "no scope";
  // The lambda is a coroutine that captures by reference, and its captures live in the closure,
  // not in the coroutine frame. The closure is a temporary that lasts until the end of this
  // statement, so the task has to be run to its end here.
  auto refreshed = testing::run(run_in_model_job_scope(
      std::nullopt, [&]() -> core::Task<std::tuple<bool, std::optional<ModelJobRoute>, std::optional<ModelJobRoute>>> {
        const bool before = refresh_transcript_correction_route(transient).has_value();
        // Fetching inside the scope is what gives the scope its document. The refresh before it
        // must find nothing, and the one after it succeeds without another request.
        auto document = co_await fetch_job_profiles(transient.config.server_base_url, transient.config.user_token, cache);
        auto after = refresh_transcript_correction_route(transient);
        // The first element joins two ways to go wrong, a refresh that came too early and a failed
        // fetch, so the test expects it to be false.
        co_return std::tuple{before || !document, std::move(after), refresh_transcript_correction_route(lasting)};
      }()));
  EXPECT_FALSE(std::get<0>(refreshed)) << "nothing before the scope holds a document";
  ASSERT_TRUE(std::get<1>(refreshed));
  EXPECT_TRUE(std::get<1>(refreshed)->resolved);
  EXPECT_FALSE(std::get<1>(refreshed)->error);
  EXPECT_FALSE(std::get<2>(refreshed)) << "only a transient failure is refreshed";
  EXPECT_EQ(testing::peer_paths(peer), std::vector<std::string>{"/api/model-job-profiles"}) << "the scope's one fetch";
}

}  // namespace
}  // namespace quorvil::model_jobs
