/*
 * Turns a meeting's saved screenshots into a glossary document by sending a varied few of them to
 * the agent and parsing the terms it replies with. run_screenshot_glossary leads through the
 * steps: collect the candidates, try the cache, prepare the images, ask the agent, store the
 * terms. A snapshot key made from the prompt, the model settings and the candidates ties a result
 * to its input; it is computed again before the request and before the store, and a difference
 * discards the run. File work goes through blocking, so the coroutine waits for it without holding
 * its thread.
 */
#include "visual_agent/screenshot_glossary.h"

#include <chrono>
#include <cstdio>

#include "agent/agent_error.h"
#include "agent/agent_sessions.h"
#include "agent/agent_tasks.h"
#include "agent/sidecar_start.h"
#include "core/png_codec.h"
#include "core/screenshot_diversity.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "diagnostics/diagnostics_log.h"
#include "sidecars/job_profiles.h"
#include "templates/prompt_templates.h"
#include "visual/glossary_terms.h"
#include "visual/visual_store.h"
#include "visual_agent/task_with_screenshots.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void log_glossary(const fs::path& folder, std::string_view event, core::Json details) {
  diagnostics::append_diagnostics_event(folder, event, std::move(details));
}

std::int64_t millis_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return elapsed < 0 ? 0 : elapsed;
}

// Some("text") with quotes and backslashes escaped, or None.
std::string debug_form(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (const char c : *value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

// Collects the candidates afresh from the folder, so comparing the result with an earlier key
// under the same identity shows whether they changed meanwhile.
core::Result<std::string> snapshot_key(const fs::path& folder, const std::string& identity) {
  auto candidates = visual::collect_glossary_candidates(folder);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  return visual::glossary_snapshot_key(identity, *candidates);
}

core::Json file_names(const std::vector<agent::FilePart>& images) {
  core::Json names = core::Json::array();
  // An image without a name is logged as an empty string, which keeps the list as long as the
  // image list.
  for (const auto& image : images) names.push_back(image.filename.value_or(""));
  return names;
}

// Step under the storage lock: the candidates checked once more, then the cache written.
core::Result<bool> store_terms(const fs::path& folder, const std::string& identity, const std::string& key,
                               const std::vector<std::string>& terms) {
  // Held from the check to the end of the write, so no other holder of the lock can change the
  // screenshots between the two.
  core::PoisonableMutex::Guard storage(visual::visual_storage_lock());
  if (storage.poisoned()) return core::fail(std::string(kGlossaryStorageUnavailable));
  const std::string now = QV_TRY(snapshot_key(folder, identity));
  // False means the screenshots changed, which the caller treats as a discarded run and not as an
  // error.
  if (now != key) return false;
  const std::string text = QV_TRY(visual::serialize_glossary_cache(key, terms));
  QV_TRY(visual::write_visual_file_atomic(folder / visual::kGlossaryFileName, text));
  return true;
}

// Takes the work by value and returns what the caller awaits. The lambdas passed in capture
// copies, so they don't depend on the caller's locals while they run elsewhere.
template <class F>
auto blocking(F work) {
  return core::Runtime::global().run_blocking(std::move(work));
}

using GlossaryResult = core::Result<std::optional<vocabulary::ParsedFile>>;

// A success without a value, which callers can tell apart from an error.
GlossaryResult no_document() { return std::optional<vocabulary::ParsedFile>{}; }

}  // namespace

// Works in two passes to keep memory small: every readable candidate is reduced to a thumbnail of
// 32 by 18 pixels, and only the chosen ones are read again at full size. An unreadable file is
// skipped in the first pass, but one that fails in the second ends the call with an error.
core::Result<std::vector<agent::FilePart>> prepare_glossary_images(const fs::path& folder,
                                                                   const std::vector<visual::VisualReference>& candidates) {
  std::vector<core::ScreenshotThumbnail> thumbnails;
  std::uint64_t walked = 0;
  for (const auto& candidate : candidates) {
    const fs::path path = folder / candidate.image_file;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // The size is added before the file is read, so the image that crosses the limit is not
    // decoded. It also ends the walk, leaving later candidates out even if they are small. A file
    // whose size can't be read counts as 0.
    walked += error ? 0 : size;
    if (walked > kMaxGlossaryWalkBytes) break;
    auto image = core::read_screenshot_rgb(path);
    if (!image) continue;
    thumbnails.push_back({candidate.image_file, core::resize_rgb(*image, 32, 18), candidate.captured_at_ms});
  }
  std::vector<agent::FilePart> images;
  if (thumbnails.empty()) return images;
  // The indexes refer to thumbnails, not to candidates; the two differ once a file has been
  // skipped.
  for (const std::size_t index : core::choose_diverse_screenshots(thumbnails, kMaxGlossaryImages)) {
    const auto& chosen = thumbnails[index];
    const core::RgbImage image = QV_TRY(core::read_screenshot_rgb(folder / chosen.image_file));
    const auto [width, height] = core::fit_long_edge(image.width, image.height, kGlossaryLongEdge);
    const auto png = QV_TRY(core::encode_png_rgb(core::resize_rgb(image, width, height)));
    images.push_back({"image/png", core::png_data_url(png), chosen.image_file});
  }
  return images;
}

std::string load_prompt_or_empty(std::string_view name) {
  auto filled = templates::render_prompt_template_vars(name, {});
  if (filled) return *filled;
  // The length is passed along because a string_view need not end in a zero byte.
  std::fprintf(stderr, "[prompt_templates] missing or invalid template: %.*s\n", static_cast<int>(name.size()), name.data());
  return {};
}

std::string glossary_model_identity(const agent::OpencodeAgentService& service) {
  if (service.job_profile) return sidecars::job_profile_json_text(*service.job_profile);
  // A model "m" without a variant gives legacy:Some("m"):None. The Some wrapper keeps an unset
  // value distinct from one whose text is "None".
  return "legacy:" + debug_form(service.model) + ":" + debug_form(service.variant);
}

// Both parameters are taken by value: they live in the coroutine's frame and stay valid across
// each co_await, even when the caller's own objects are gone.
core::Task<core::Result<std::optional<vocabulary::ParsedFile>>> run_screenshot_glossary(fs::path folder,
                                                                                        agent::OpencodeAgentService service) {
  const auto start = Clock::now();
  auto collect = [folder] { return visual::collect_glossary_candidates(folder); };
  auto candidates = co_await blocking(std::move(collect));
  if (!candidates) co_return std::unexpected(std::move(candidates.error()));
  log_glossary(folder, "glossary_started", {{"retained_unique_images", candidates->size()}});
  if (candidates->empty()) {
    log_glossary(folder, "glossary_completed", {{"reason", "no_images"}, {"terms", 0}});
    co_return no_document();
  }
  // Comes after the empty check, so a meeting without screenshots succeeds even where image input
  // is refused.
  if (auto refused = ensure_image_input_enabled(service)) co_return core::fail(refused->message());
  const std::string prompt = load_prompt_or_empty(kGlossaryTemplateName);
  if (prompt.empty()) co_return core::fail(std::string(kGlossaryTemplateMissing));
  // Prompt and model settings both enter the key, so cached terms are looked up for this exact
  // combination.
  const std::string identity = prompt + "\n" + glossary_model_identity(service);
  const std::string key = visual::glossary_snapshot_key(identity, *candidates);
  log_glossary(folder, "glossary_prompt", {{"prompt_sha256", core::sha256_hex(prompt)}, {"snapshot_key", key}});

  auto cached = [folder, key] { return visual::read_glossary_cache(folder, key); };
  if (auto terms = co_await blocking(std::move(cached))) {
    log_glossary(folder, "glossary_cache_hit", {{"terms", terms->size()}});
    // Cached terms pass through the same parser as a fresh reply, so a cached list that it rejects
    // ends in an error and not in a document.
    auto checked = visual::parse_glossary_terms(core::to_compact_json(core::Json(*terms)));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return visual::build_glossary_document(*checked);
  }

  auto prepare = [folder, chosen = *candidates] { return prepare_glossary_images(folder, chosen); };
  auto images = co_await blocking(std::move(prepare));
  if (!images) co_return std::unexpected(std::move(images.error()));
  log_glossary(folder, "glossary_images_selected", {{"image_count", images->size()}, {"image_files", file_names(*images)}});
  if (images->empty()) {
    log_glossary(folder, "glossary_completed", {{"reason", "no_valid_images"}, {"terms", 0}});
    co_return no_document();
  }
  auto rekey = [folder, identity] { return snapshot_key(folder, identity); };
  auto again = co_await blocking(std::move(rekey));
  if (!again) co_return std::unexpected(std::move(again.error()));
  // The images were prepared without the storage lock. Checking here, before the agent is started,
  // avoids spending a request on screenshots that have already changed.
  if (*again != key) {
    log_glossary(folder, "glossary_snapshot_changed", {{"action", "discard"}});
    co_return no_document();
  }

  auto started = co_await agent::start(service);
  if (!started) co_return core::fail(started.error().message());
  auto session = co_await agent::create_session(service);
  if (!session) co_return core::fail(session.error().message());
  log_glossary(folder, "glossary_request_started",
               {{"image_count", images->size()}, {"transport", "opencode"}, {"usage_available", false}});
  const auto request_start = Clock::now();
  // The images are moved into the request, so their count has to be logged before this call.
  auto reply = co_await agent::send_started_message_with_images(service, *session, prompt, std::move(*images));
  if (!reply) co_return core::fail(reply.error().message());
  const bool completed = reply->status == agent::TaskStatus::Completed;
  log_glossary(folder, "glossary_request_finished", {{"elapsed_ms", millis_since(request_start)}, {"completed", completed}});
  if (!completed) {
    // Recognised by its wording in the output, so this text must stay equal to the one the job
    // profile's refusal uses; other incomplete replies get the general message.
    const bool tools = reply->output.find("this job profile does not support tools") != std::string::npos;
    co_return core::fail(std::string(tools ? kGlossaryToolsRefused : kGlossaryIncomplete));
  }
  auto terms = visual::parse_glossary_terms(reply->output);
  if (!terms) co_return std::unexpected(std::move(terms.error()));

  // The terms are copied into the work because the log entry and the document below still need
  // them.
  auto store = [folder, identity, key, terms = *terms] { return store_terms(folder, identity, key, terms); };
  auto stored = co_await blocking(std::move(store));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // The screenshots changed while the agent was working: the terms are neither cached nor
  // returned.
  if (!*stored) {
    log_glossary(folder, "glossary_snapshot_changed", {{"action", "discard"}});
    co_return no_document();
  }
  log_glossary(folder, "glossary_completed", {{"terms", terms->size()}, {"persisted", true}, {"elapsed_ms", millis_since(start)}});
  co_return visual::build_glossary_document(*terms);
}

std::function<core::Task<core::Result<std::optional<vocabulary::ParsedFile>>>(fs::path)> screenshot_glossary_of(
    agent::OpencodeAgentService service) {
  // The returned function owns the service and hands a copy to each run, so it can be called
  // repeatedly.
  return [service = std::move(service)](fs::path folder) { return run_screenshot_glossary(std::move(folder), service); };
}

}  // namespace quorvil::visual_agent
