#include "visual_commands/review_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "account/account_status.h"
#include "core/json_depth.h"
#include "core/png_codec.h"
#include "core/screenshot_images.h"
#include "core/text.h"
#include "diagnostics/diagnostics_log.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;

struct ReviewLog {
  fs::path folder;
  nlohmann::json common;

  void write(std::string_view event, nlohmann::json details) const {
    details.update(common);
    diagnostics::append_diagnostics_event(folder, event, core::Json(details));
  }
};

ReviewLog review_log(const ReviewRequest& request) {
  const fs::path& first = request.images.front();
  const std::string name = first.filename().string();
  return {first.has_parent_path() ? first.parent_path() : fs::path("."),
          {{"request_id", request.request_id},
           {"group_id", request.group_id},
           {"job", "image_review"},
           {"model", request.model},
           {"protocol", request.protocol},
           {"image_file", core::is_valid_utf8(name) ? nlohmann::json(name) : nlohmann::json(nullptr)}}};
}

// The canonical file, which must lie in the canonical folder of the path as given.
core::Result<fs::path> screenshot_in_folder(const fs::path& path) {
  if (!path.has_parent_path()) return core::fail(std::string(kInvalidScreenshotPath));
  std::error_code error;
  const fs::path folder = fs::canonical(path.parent_path(), error);
  if (error) return core::fail(std::string(kScreenshotUnavailable));
  const fs::path file = fs::canonical(path, error);
  if (error) return core::fail(std::string(kScreenshotUnavailable));
  if (file.parent_path() != folder) return core::fail(std::string(kScreenshotOutsideMeeting));
  return file;
}

std::uint32_t shrunk_side(double factor, std::uint32_t side) {
  return static_cast<std::uint32_t>(std::max(1.0, std::round(factor * side)));
}

nlohmann::json text_part(bool responses, const std::string& text) {
  return {{"type", responses ? "input_text" : "text"}, {"text", text}};
}

nlohmann::json image_part(bool responses, std::string url) {
  if (responses) return {{"type", "input_image"}, {"image_url", std::move(url)}};
  return {{"type", "image_url"}, {"image_url", {{"url", std::move(url)}}}};
}

// The content parts after the prompt: each image's label and data URL. Blocking.
core::Result<nlohmann::json> image_parts(const std::vector<fs::path>& images, bool responses) {
  nlohmann::json parts = nlohmann::json::array();
  std::size_t upload = 0;
  for (const auto& path : images) {
    auto png = review_preview_png(path);
    if (!png) return std::unexpected(std::move(png.error()));
    std::string url = core::png_data_url(*png);
    upload += url.size();
    if (upload > kMaxReviewUploadBytes) return core::fail(std::string(kReviewUploadTooLarge));
    parts.push_back(text_part(responses, "image_file: " + core::sanitize_utf8(path.filename().string())));
    parts.push_back(image_part(responses, std::move(url)));
  }
  return parts;
}

nlohmann::json usage_of(const nlohmann::json& reply) {
  nlohmann::json usage = nlohmann::json::object();
  const auto count = [&](const char* pointer) -> std::optional<std::uint64_t> {
    const nlohmann::json::json_pointer at(pointer);
    if (!reply.contains(at)) return std::nullopt;
    const auto& value = reply.at(at);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
  };
  for (const char* name : {"prompt_tokens", "completion_tokens", "total_tokens", "input_tokens", "output_tokens"}) {
    if (auto value = count(fmt::format("/usage/{}", name).c_str())) usage[name] = *value;
  }
  if (auto cached = count("/usage/input_tokens_details/cached_tokens")) {
    usage["cached_input_tokens"] = *cached;
  } else if (auto prompt_cached = count("/usage/prompt_tokens_details/cached_tokens")) {
    usage["cached_input_tokens"] = *prompt_cached;
  }
  if (auto reasoning = count("/usage/output_tokens_details/reasoning_tokens")) {
    usage["reasoning_tokens"] = *reasoning;
  } else if (auto completion = count("/usage/completion_tokens_details/reasoning_tokens")) {
    usage["reasoning_tokens"] = *completion;
  }
  return usage;
}

std::string unavailable(int status) { return fmt::format("Image review unavailable (HTTP {})", status); }

std::string refusal_text(int status, std::string_view body) {
  const nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(body);
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
    const auto& error = parsed["error"];
    const auto type = error.find("type");
    const auto message = error.find("message");
    if (type != error.end() && *type == "job_profile_error" && message != error.end() && message->is_string() &&
        message->get_ref<const std::string&>().size() <= kMaxProfileErrorBytes) {
      return std::string(kReviewProfilePrefix) + message->get<std::string>();
    }
  }
  return unavailable(status);
}

std::optional<std::uint64_t> announced_length(const core::net::HttpStream& stream) {
  const auto length = core::net::find_header(stream.headers(), "content-length");
  if (!length) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
  if (error != std::errc() || end != length->data() + length->size()) return std::nullopt;
  return value;
}

bool member_is(const core::Json& object, std::string_view key, std::string_view text) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == text;
}

core::Result<std::string> chat_completion_text(const nlohmann::json& reply) {
  const nlohmann::json::json_pointer at("/choices/0/message/content");
  if (!reply.contains(at) || !reply.at(at).is_string()) return core::fail(std::string(kReviewNoContent));
  return reply.at(at).get<std::string>();
}

}  // namespace

std::string review_endpoint_url(std::string_view base, std::string_view endpoint) {
  std::string trimmed = account::trim_trailing_slashes(base);
  while (trimmed.ends_with("/v1")) trimmed.resize(trimmed.size() - 3);
  return fmt::format("{}/v1/{}", trimmed, endpoint);
}

core::Result<std::vector<std::uint8_t>> review_preview_png(const fs::path& path) {
  const fs::path file = QV_TRY(screenshot_in_folder(path));
  const core::RgbImage image = QV_TRY(core::read_screenshot_rgb(file));
  auto [width, height] = core::fit_long_edge(image.width, image.height, kReviewLongEdge);
  while (true) {
    auto png = QV_TRY(core::encode_png_rgb(core::resize_rgb(image, width, height)));
    if (png.size() <= kMaxReviewPngBytes) return png;
    if (width < kSmallestShrinkSide && height < kSmallestShrinkSide) return core::fail(std::string(kReviewPreviewTooLarge));
    const double factor =
        std::min(std::sqrt(static_cast<double>(kMaxReviewPngBytes) / static_cast<double>(png.size())) * 0.95, 0.85);
    width = shrunk_side(factor, width);
    height = shrunk_side(factor, height);
  }
}

core::Result<std::string> responses_output_text(const core::Json& reply) {
  if (!reply.is_object() || !member_is(reply, "status", "completed")) return core::fail(std::string(kReviewDidNotComplete));
  std::string text;
  const auto output = reply.find("output");
  if (output != reply.end() && output->is_array()) {
    for (const auto& item : *output) {
      if (!item.is_object() || !member_is(item, "type", "message") || !member_is(item, "role", "assistant")) continue;
      const auto content = item.find("content");
      if (content == item.end() || !content->is_array()) continue;
      for (const auto& part : *content) {
        if (!part.is_object() || !member_is(part, "type", "output_text")) continue;
        const auto fragment = part.find("text");
        if (fragment != part.end() && fragment->is_string()) text += fragment->get<std::string>();
      }
    }
  }
  if (core::trim(text).empty()) return core::fail(std::string(kReviewNoContent));
  return text;
}

core::Status check_review_request(const ReviewRequest& request) {
  if (request.images.empty()) return core::fail(std::string(kEmptyReviewGroup));
  if (request.images.size() > 8) return core::fail(std::string(kReviewGroupTooLarge));
  if (request.protocol != "responses" && request.protocol != "chat_completions") {
    return core::fail(std::string(kUnsupportedReviewProtocol));
  }
  for (const auto& path : request.images) QV_TRY(screenshot_in_folder(path));
  return {};
}

core::Task<core::Result<std::string>> send_review_request(ReviewRequest request) {
  if (auto checked = check_review_request(request); !checked) co_return std::unexpected(std::move(checked.error()));
  const bool responses = request.protocol == "responses";
  const ReviewLog log = review_log(request);
  auto prepare = [images = request.images, responses] { return image_parts(images, responses); };
  auto images = co_await core::Runtime::global().run_blocking(std::move(prepare));
  if (!images) co_return std::unexpected(std::move(images.error()));
  nlohmann::json content = nlohmann::json::array({text_part(responses, request.prompt)});
  content.insert(content.end(), images->begin(), images->end());
  const nlohmann::json message = {{"role", "user"}, {"content", std::move(content)}};
  nlohmann::json body = {{"model", request.model}, {"stream", false}};
  if (responses) {
    body["store"] = false;
    body["input"] = nlohmann::json::array({message});
  } else {
    body["messages"] = nlohmann::json::array({message});
  }
  const std::string endpoint = responses ? "responses" : "chat/completions";

  core::net::HttpRequest http;
  http.method = "POST";
  http.url = review_endpoint_url(request.base, endpoint);
  http.header("Authorization", "Bearer " + request.token).header("Content-Type", "application/json");
  http.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto opened = co_await request.http->open_stream(std::move(http));
  if (!opened) co_return core::fail(std::string(kReviewRequestFailed));
  core::net::HttpStream stream = std::move(*opened);
  const int status = stream.status();
  const bool success = status >= 200 && status < 300;
  log.write("review_http_status", {{"status", status}, {"httpStatus", status}, {"endpoint", endpoint}});
  const auto too_large = [&] { return core::fail(success ? std::string(kReviewReplyTooLarge) : unavailable(status)); };
  if (const auto length = announced_length(stream); length && *length > kMaxReviewReplyBytes) co_return too_large();
  std::string reply;
  while (true) {
    auto chunk = co_await stream.next();
    if (!chunk) co_return core::fail(success ? std::string(kInvalidReviewReply) : unavailable(status));
    if (!*chunk) break;
    if (reply.size() + (*chunk)->size() > kMaxReviewReplyBytes) {
      stream.cancel();
      co_return too_large();
    }
    reply += **chunk;
  }
  if (!success) co_return core::fail(refusal_text(status, reply));
  const nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(reply);
  if (parsed.is_discarded()) co_return core::fail(std::string(kInvalidReviewReply));
  log.write("review_usage", {{"usage", usage_of(parsed)}, {"usage_reported", parsed.is_object() && parsed.contains("usage")}});
  if (!responses) co_return chat_completion_text(parsed);
  co_return responses_output_text(core::Json(parsed));
}

}  // namespace quorvil::visual_commands
