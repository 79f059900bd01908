/*
 * Turns a group of screenshots into reviews by preparing one prompt for the group and sending it
 * in one request. A group passes the cache, the account check and the model check in that order,
 * and only one that clears them reaches the network, where the reply races the run's deadline.
 * Diagnostics events record the candidates, cache hits, requests and results. The run is read
 * through a reference across the wait, so the caller must keep it alive until the task ends.
 */
#include "visual_commands/group_review_run.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "account/auth_state.h"
#include "core/code_points.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "core/text.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/group_review.h"
#include "visual/visual_store.h"
#include "visual_commands/review_request.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void log_event(const fs::path& folder, std::string_view event, nlohmann::json details) {
  diagnostics::append_diagnostics_event(folder, event, core::Json(std::move(details)));
}

// True only when the folder, worked out again, is still the run's and the stored token equals the
// run's; a store error, no one signed in and another token all read as a changed account.
bool account_unchanged(const ReviewRun& run) {
  auto folder = visual::visual_context_dir_again(run.folder, run.session_id);
  if (!folder || *folder != run.folder) return false;
  auto token = review_sign_in_token(run.app);
  return token && *token && **token == run.token;
}

// Gives names as raw bytes, since a file name need not be valid UTF-8 and JSON text must be:
// "a.png" becomes {"Unix": [97, 46, 112, 110, 103]}. The cast keeps bytes above 127 from turning
// negative where char is signed.
nlohmann::json file_name_bytes(const std::vector<fs::path>& paths) {
  nlohmann::json names = nlohmann::json::array();
  for (const auto& path : paths) {
    const std::string name = path.filename().string();
    nlohmann::json bytes = nlohmann::json::array();
    for (const char c : name) bytes.push_back(static_cast<unsigned char>(c));
    names.push_back({{"Unix", std::move(bytes)}});
  }
  return names;
}

// Needs at least one path, which request_in_time has checked. A name that isn't valid UTF-8 gives
// null; its bytes are still logged under image_files.
nlohmann::json first_file_name(const std::vector<fs::path>& paths) {
  const std::string name = paths.front().filename().string();
  return core::is_valid_utf8(name) ? nlohmann::json(name) : nlohmann::json(nullptr);
}

std::uint64_t millis_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads run.model without a test, so it may be called only when the model is set, as
// review_screenshot_groups makes sure. The fresh request id ties the started event to the finished
// one.
ReviewRequest review_request_of(const ReviewRun& run, const visual::PreparedReviewGroup& group,
                                std::vector<fs::path> paths, std::uint64_t group_id) {
  return ReviewRequest{.http = run.http, .base = run.endpoint_base, .token = run.token, .model = *run.model,
                       .protocol = run.protocol, .prompt = group.prompt, .images = std::move(paths),
                       .group_id = group_id, .request_id = core::new_uuid()};
}

// Steps of the request under the deadline: a passed deadline ends it at its first wait.
core::Task<core::Result<std::string>> request_in_time(const ReviewRun& run, const visual::PreparedReviewGroup& group,
                                                      std::vector<fs::path> paths, std::uint64_t group_id) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (paths.empty()) co_return core::fail(std::string(kEmptyReviewGroup));
  if (paths.size() > visual::kMaxReviewGroupImages) co_return core::fail(std::string(kReviewGroupTooLarge));
  ReviewRequest request = review_request_of(run, group, std::move(paths), group_id);
  const fs::path log_folder = request.images.front().parent_path();
  const nlohmann::json image_file = first_file_name(request.images);
  const auto start = Clock::now();
  // The prompt is logged by its length in code points and its hash, so its text stays out of this
  // event.
  log_event(log_folder, "review_request_started",
            {{"request_id", request.request_id}, {"group_id", group_id}, {"job", "image_review"},
             {"image_file", image_file}, {"model", request.model}, {"protocol", request.protocol},
             {"image_count", request.images.size()}, {"image_files", file_name_bytes(request.images)},
             {"prompt_chars", core::utf8_to_code_points(group.prompt).size()},
             {"prompt_sha256", core::sha256_hex(group.prompt)}});
  const auto finished = [&](const core::Result<std::string>& reply) {
    log_event(log_folder, "review_request_finished",
              {{"request_id", request.request_id}, {"group_id", group_id}, {"job", "image_review"},
               {"image_file", image_file}, {"elapsed_ms", millis_since(start)}, {"success", reply.has_value()},
               {"failure_category", reply ? nlohmann::json(nullptr) : nlohmann::json("transport_or_response")}});
  };
  if (auto checked = check_review_request(request); !checked) {
    core::Result<std::string> failed = std::unexpected(std::move(checked.error()));
    finished(failed);
    co_return failed;
  }
  // One reading of the clock serves both the test and the timer, so the sleep is always positive:
  // a deadline 300 ms ahead gives a 300 ms timer, and a passed one returns before anything is
  // sent.
  const auto now = Clock::now();
  if (now >= run.deadline) co_return core::fail(std::string(kReviewTimeBudgetReached));
  auto raced = co_await (send_review_request(request) || core::sleep_for(run.deadline - now));
  // Index 0 is the reply and index 1 the timer; whichever ends first cancels the other.
  if (raced.index() == 1) co_return core::fail(std::string(kReviewTimeBudgetReached));
  core::Result<std::string> reply = std::move(std::get<0>(raced));
  finished(reply);
  co_return reply;
}

void log_results(const fs::path& folder, std::uint64_t group_id, const std::vector<visual::Review>& records) {
  for (const auto& record : records) {
    log_event(folder, "review_result",
              {{"group_id", group_id}, {"image_file", record.image_file},
               {"relevance", visual::relevance_name(record.relevance)}, {"reason", record.reason},
               {"transcript_id", record.transcript_id ? nlohmann::json(*record.transcript_id) : nlohmann::json(nullptr)},
               {"placement_error", nlohmann::json(record.placement_error)}});
  }
}

}  // namespace

// A missing account state or token store counts as no one signed in, not as an error; an error
// comes only from the store's load.
core::Result<std::optional<std::string>> review_sign_in_token(const host::AppHandle& app) {
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return std::optional<std::string>{};
  return auth->token_store->load();
}

core::Task<std::vector<visual::Review>> review_screenshot_groups(const ReviewRun& run,
                                                                 std::vector<visual::ReviewImage> images,
                                                                 std::uint64_t group_id) {
  const visual::PreparedReviewGroup group =
      visual::prepare_review_group(images, *run.transcript, run.profile_key, run.prompt_template);
  // Logged ahead of the cache question, so a cached group leaves its contexts in the log too.
  for (const auto& candidate : group.candidates) {
    log_event(run.folder, "review_candidate",
              {{"image_file", candidate.image_file}, {"group_id", group_id}, {"supplied_context", candidate.image_context}});
  }
  // The empty result stands for a cache hit and must not be read as a failure, since failures come
  // back as records.
  if (visual::review_group_cached(group, run.previous)) {
    log_event(run.folder, "review_cache_hit", {{"group_id", group_id}, {"key", group.key}});
    co_return std::vector<visual::Review>{};
  }
  std::vector<fs::path> paths;
  for (const auto& candidate : group.candidates) paths.push_back(run.folder / candidate.image_file);

  std::vector<visual::Review> records;
  // Asked just before sending, so that images don't go out under a sign-in or folder that changed
  // since the run was set up.
  if (!account_unchanged(run)) {
    records = visual::failed_review_group(group, kReviewAccountChanged);
  } else if (!run.model) {
    records = visual::failed_review_group(group, kConfigureReviewModel);
  } else {
    auto reply = co_await request_in_time(run, group, std::move(paths), group_id);
    records = reply ? visual::read_review_group_reply(group, *reply)
                    : visual::failed_review_group(group, reply.error().message);
  }
  log_results(run.folder, group_id, records);
  co_return records;
}

}  // namespace quorvil::visual_commands
