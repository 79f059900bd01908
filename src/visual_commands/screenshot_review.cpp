/*
 * Turns a meeting's automatic screenshots and final transcript into stored verdicts.
 * run_image_review gathers candidates, sign-in, model route, prompt and earlier verdicts, in that
 * order, into one shared ReviewRun and hands it to review_groups, whose workers share a cursor
 * over the groups. The merged verdicts are written only if folder and token are still those the
 * run began with. review_session_screenshots wraps this, turns an error into failed verdicts and
 * announces the update either way. The review files are read and written through blocking.
 */
#include "visual_commands/screenshot_review.h"

#include <cstdio>
#include <mutex>
#include <variant>

#include "core/clock.h"
#include "core/join_handle.h"
#include "core/net/url.h"
#include "core/sha256.h"
#include "diagnostics/diagnostics_log.h"
#include "host/app_spawn.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_start.h"
#include "settings/api_keys_config.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "templates/prompt_templates.h"
#include "visual/group_review.h"
#include "visual/review_groups.h"
#include "visual/review_results.h"
#include "visual/visual_status.h"
#include "visual/visual_store.h"
#include "visual_commands/group_review_run.h"
#include "visual_commands/screenshot_review_prompt.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sidecars::ModelJobKind;

void log_review(const fs::path& folder, std::string_view event, nlohmann::json details) {
  diagnostics::append_diagnostics_event(folder, event, core::Json(std::move(details)));
}

// Gives the meeting's creation time in milliseconds since the epoch, or 0 when the record is
// missing, its time does not parse or it lies before the epoch; the run carries on with 0.
std::uint64_t meeting_time_base(std::string_view session_id) {
  auto record = storage::load_session_metadata(storage::resolve_sessions_root(), session_id);
  if (!record) return 0;
  auto created = core::parse_rfc3339(record->created_at);
  if (!created) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(created->time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The sign-in token goes to this base, so plain http passes only for the three loopback names
// below. A base that does not parse gets a different message from one with the wrong scheme.
core::Status check_secure_base(std::string_view base) {
  auto url = core::net::parse_url(base);
  if (!url) return core::fail(std::string(kInvalidQuorvilUrl));
  if (url->scheme == "https") return {};
  if (url->scheme == "http" && (url->host == "localhost" || url->host == "127.0.0.1" || url->host == "::1")) return {};
  return core::fail(std::string(kReviewRequiresHttps));
}

// Used when no profile names a model. The account's legacy entry wins if it is not empty;
// otherwise the local config's model is taken without its seven-character "openai/" prefix, so
// "openai/m1" becomes "m1". With neither, the result is empty.
std::optional<std::string> legacy_review_model(const model_jobs::AccountJobProfiles& profiles,
                                               const settings::OpencodeConfig& config) {
  const auto named = profiles.document.legacy.find(sidecars::job_kind_wire_name(ModelJobKind::ImageReview));
  if (named != profiles.document.legacy.end() && !named->second.empty()) return named->second;
  if (!config.model || config.model->empty()) return std::nullopt;
  std::string model = *config.model;
  if (model.starts_with("openai/")) model.erase(0, 7);
  return model;
}

std::optional<std::string> review_prompt() {
  auto loaded = templates::load_prompt_template(kScreenshotReviewTemplateName);
  if (!loaded) loaded = templates::clean_prompt_template_text(screenshot_review_document());
  if (!loaded) return std::nullopt;
  return templates::fill_template_placeholders(*loaded, {});
}

// Up to `concurrency` groups at a time, in order; verdicts in the order the groups end.
core::Task<std::vector<visual::Review>> review_groups(std::shared_ptr<const ReviewRun> run,
                                                      std::vector<std::vector<visual::ReviewImage>> groups,
                                                      std::size_t concurrency) {
  // Owned jointly by the workers and the coroutine that waits for them. The mutex guards next and
  // fresh; the list of groups keeps its length once the workers start.
  struct Shared {
    std::vector<std::vector<visual::ReviewImage>> groups;
    std::mutex mutex;
    std::size_t next = 0;
    std::vector<visual::Review> fresh;
  };
  auto shared = std::make_shared<Shared>();
  shared->groups = std::move(groups);
  // State comes in as parameters, not captures: a coroutine copies its parameters into its frame,
  // while captures stay in the lambda object and would be lost with it.
  auto worker = [](std::shared_ptr<const ReviewRun> run, std::shared_ptr<Shared> shared) -> core::Task<void> {
    while (true) {
      std::size_t index = 0;
      {
        // Covers only the claim of an index and is released before co_await, so a slow request
        // does not hold up the other workers. With 5 groups and 2 workers, indexes 0 and 1 are
        // claimed first, and 2 goes to whichever worker finishes first.
        std::lock_guard lock(shared->mutex);
        if (shared->next >= shared->groups.size()) co_return;
        index = shared->next++;
      }
      auto records = co_await review_screenshot_groups(*run, shared->groups[index], index);
      std::lock_guard lock(shared->mutex);
      shared->fresh.insert(shared->fresh.end(), records.begin(), records.end());
    }
  };
  std::vector<core::JoinHandle<void>> workers;
  for (std::size_t i = 0; i < std::min(concurrency, shared->groups.size()); ++i) {
    workers.push_back(host::join_for_app(run->app, worker(run, shared)));
  }
  // All workers must have ended before fresh is moved out, or later verdicts would be missing from
  // the result.
  for (const auto& handle : workers) co_await handle.wait();
  std::lock_guard lock(shared->mutex);
  co_return std::move(shared->fresh);
}

nlohmann::json completion_counts(const std::vector<visual::Review>& written, std::size_t candidates,
                                 Clock::time_point start) {
  std::size_t counts[4] = {};
  std::size_t failed_placements = 0;
  for (const auto& review : written) {
    // The enum value is the array index, so the counts rely on the order relevant 0, irrelevant 1,
    // uncertain 2, failed 3. The list includes earlier verdicts, so the four totals need not add
    // up to candidates.
    ++counts[static_cast<std::size_t>(review.relevance)];
    if (!review.placement_error.is_null()) ++failed_placements;
  }
  return {{"candidates", candidates},
          {"elapsed_ms", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()},
          {"relevant", counts[0]},
          {"irrelevant", counts[1]},
          {"uncertain", counts[2]},
          {"failed", counts[3]},
          {"failed_placements", failed_placements}};
}

// Holds the storage lock through the write and refuses to write when it is poisoned. This is file
// work, so callers run it through blocking.
core::Status store_reviews(const fs::path& folder, const std::vector<visual::Review>& reviews) {
  core::PoisonableMutex::Guard storage(visual::visual_storage_lock());
  if (storage.poisoned()) return core::fail(std::string(kScreenshotStorageUnavailable));
  auto text = visual::serialize_reviews(reviews);
  if (!text) return core::fail(std::string(kCouldNotSaveReview));
  return visual::write_visual_file_atomic(folder / visual::kReviewFileName, *text);
}

template <class F>
auto blocking(F work) {
  return core::Runtime::global().run_blocking(std::move(work));
}

}  // namespace

core::Task<core::Status> run_image_review(host::AppHandle app, std::string session_id, ReviewLines lines,
                                          ReviewLimits limits) {
  auto resolved = visual::visual_context_dir_for_session(session_id);
  if (!resolved) co_return core::fail(std::string(kMeetingUnavailable));
  const fs::path folder = *resolved;
  const auto start = Clock::now();
  log_review(folder, "review_started", {{"transcript_lines", lines->size()}});
  auto read = [folder] { return visual::load_review_references(folder); };
  auto references = co_await blocking(std::move(read));
  if (!references) co_return std::unexpected(std::move(references.error()));
  const auto manual = visual::manual_image_files(*references);
  log_review(folder, "review_manual_bypass", {{"unique_manual_images", manual.size()}});
  const auto candidates = visual::automatic_review_candidates(*references);
  // Having no candidates counts as success and ends the run before a sign-in or a request is
  // needed; review.json stays as it was.
  if (candidates.empty()) {
    log_review(folder, "review_completed", {{"candidates", 0}, {"reason", "no_candidates"}});
    co_return core::ok();
  }
  auto read_time = [session_id] { return meeting_time_base(session_id); };
  const std::uint64_t time_base = co_await blocking(std::move(read_time));
  const std::string base = QV_CO_TRY(settings::resolve_server_base_url());
  auto signed_in = QV_CO_TRY(review_sign_in_token(app));
  if (!signed_in) co_return core::fail(std::string(kSignInToReview));
  const std::string token = *signed_in;
  // Must come before fetch_job_profiles, the first call that is given the token.
  QV_CO_TRY(check_secure_base(base));

  const settings::OpencodeConfig config = settings::config_or_default(settings::load_api_keys_config()).opencode;
  // Filled member by member: GCC 12 miscompiles a braced aggregate in a coroutine.
  model_jobs::ModelJobRoute journal;
  journal.config = config;
  journal.kind = ModelJobKind::ImageReview;
  auto fetched = co_await model_jobs::fetch_job_profiles(base, token);
  if (!fetched) {
    journal.error = fetched.error().message;
    model_jobs::record_model_job_profile(session_id, journal);
    co_return core::fail(fetched.error().message);
  }
  const auto choice = model_jobs::build_job_relay_route(*fetched, base, ModelJobKind::ImageReview);
  // Three cases: an error text ends the run, a resolved profile is used, and neither means the
  // legacy settings, with "responses" as protocol, the model from legacy_review_model and the
  // server base itself as endpoint.
  if (const auto* error = std::get_if<std::string>(&choice)) co_return core::fail(*error);
  const auto* profile = std::get_if<sidecars::ResolvedJobProfile>(&choice);
  if (profile) journal.resolved = *profile;
  model_jobs::record_model_job_profile(session_id, journal);

  auto run = std::make_shared<ReviewRun>();
  run->app = app;
  run->session_id = session_id;
  run->folder = folder;
  run->lines = lines;
  run->transcript.emplace(*run->lines, time_base);
  run->token = token;
  run->protocol = profile ? profile->profile.protocol : "responses";
  run->model = profile && !profile->profile.model.empty() ? std::optional(profile->profile.model)
                                                          : legacy_review_model(**fetched, config);
  // Identifies the configuration behind the run. Without a profile, protocol "responses" and model
  // "m1" give "legacy:responses:m1"; with no model the key ends in the colon.
  run->profile_key = profile ? sidecars::job_profile_json_text(*profile)
                             : "legacy:" + run->protocol + ":" + run->model.value_or("");
  run->endpoint_base = profile ? profile->relay_base : base;
  auto http = core::net::HttpClient::build({.timeout = limits.request_timeout});
  if (!http) co_return core::fail(std::string(kReviewHttpUnavailable));
  run->http = std::move(*http);
  auto prompt = review_prompt();
  if (!prompt || prompt->empty()) co_return core::fail(std::string(kReviewPromptUnavailable));
  run->prompt_template = std::move(*prompt);
  log_review(folder, "review_configuration",
             {{"mapping_source", profile ? "backend_job_profile" : "legacy_compatibility"},
              {"model", run->model ? nlohmann::json(*run->model) : nlohmann::json(nullptr)},
              {"profile", profile ? nlohmann::json(sidecars::to_json_job_profile(*profile)) : nlohmann::json(nullptr)},
              {"protocol", run->protocol},
              {"template_sha256", core::sha256_hex(run->prompt_template)},
              {"per_request_timeout_seconds", limits.request_timeout.count() / 1000},
              {"run_budget_seconds", limits.run_budget.count() / 1000}});

  auto read_reviews = [folder] { return visual::load_reviews(folder); };
  run->previous = co_await blocking(std::move(read_reviews));
  // An image now kept by hand bypasses the review, so an earlier verdict on it must not be merged
  // back in.
  visual::drop_manual_reviews(run->previous, manual);
  // The budget starts here, so time spent on sign-in, the profile fetch and earlier reads does not
  // count. The clock is steady, so a change of system time does not move the deadline.
  run->deadline = Clock::now() + limits.run_budget;
  auto images = visual::unique_review_images(candidates);
  log_review(folder, "review_grouped", {{"unique_candidates", images.size()}});
  auto read_options = [folder] { return visual::read_review_options(folder); };
  const auto options = co_await blocking(std::move(read_options));
  const std::size_t unique = images.size();
  visual::sort_review_images(images);
  auto groups = visual::chunk_review_groups(std::move(images), options.review_group_size);
  log_review(folder, "review_batch_configuration",
             {{"group_size", options.review_group_size}, {"concurrency", options.review_concurrency},
              {"groups", groups.size()}});
  auto fresh = co_await review_groups(run, std::move(groups), options.review_concurrency);
  std::vector<visual::Review> merged = run->previous;
  visual::merge_reviews(folder, merged, fresh);

  // The requests can take a while, and the account or its folder may change meanwhile. Both are
  // checked again before the write, so that verdicts made for one sign-in are not stored under
  // another.
  auto again = visual::visual_context_dir_again(folder, session_id);
  if (!again || *again != folder) co_return core::fail(std::string(kReviewAccountChanged));
  auto current = QV_CO_TRY(review_sign_in_token(app));
  if (!current || *current != token) co_return core::fail(std::string(kReviewAccountChanged));
  auto store = [folder, merged] { return store_reviews(folder, merged); };
  auto stored = co_await blocking(std::move(store));
  if (!stored) co_return stored;
  log_review(folder, "review_completed", completion_counts(merged, unique, start));
  co_return core::ok();
}

core::Task<void> review_session_screenshots(host::AppHandle app, std::string session_id, ReviewLines lines,
                                            ReviewLimits limits) {
  auto reviewed = co_await run_image_review(app, session_id, lines, limits);
  if (!reviewed) {
    const std::string reason = reviewed.error().message;
    std::fprintf(stderr, "[screenshot-review] %s\n", reason.c_str());
    // Tries to leave a failed verdict with the reason for each automatic candidate. The folder is
    // looked up afresh, since the run may have failed for lack of one; without a folder or
    // loadable references nothing is stored.
    auto keep = [session_id, reason] {
      auto folder = visual::visual_context_dir_for_session(session_id);
      if (!folder) return;
      log_review(*folder, "review_failed", {{"stage", "preflight_or_persistence"}, {"recovery", "keep_candidates"}});
      auto references = visual::load_review_references(*folder);
      if (!references) return;
      auto stored = visual::load_reviews(*folder);
      std::vector<visual::Review> failed;
      for (const auto& reference : visual::automatic_review_candidates(*references)) {
        failed.push_back(visual::failed_review(reference.image_file, "", reason));
      }
      visual::merge_reviews(*folder, stored, failed);
      // The status is discarded: this is already the failure path, and a second failure must not
      // hold back the update below.
      if (!stored.empty()) (void)store_reviews(*folder, stored);
    };
    co_await blocking(std::move(keep));
  }
  // Sent after success and failure alike, and only after the write, so a listener that reloads
  // then reads what was stored.
  visual::emit_visual_context_updated(app, session_id);
}

}  // namespace quorvil::visual_commands
