#include "visual/decision_payload.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/code_points.h"
#include "core/ids.h"
#include "core/png_codec.h"
#include "core/screenshot_images.h"
#include "visual/frame_preview.h"
#include "visual/speech_decision.h"
#include "visual/speech_queue.h"

namespace quorvil::visual {
namespace {

nlohmann::json last_capture_json(const std::optional<LastSuccessfulCapture>& capture) {
  if (!capture) return nullptr;
  return {{"age_ms", capture->age_ms}, {"speech_context", capture->speech_context}};
}

DecisionBody common_body(const DecisionTexts& texts, std::string_view mode, std::string_view provider) {
  DecisionBody body = DecisionBody::object();
  body["last_successful_capture"] = last_capture_json(texts.last_successful_capture);
  body["mode"] = mode;
  body["preceding_dialogue"] = sent_dialogue(texts.dialogue);
  body["provider"] = provider;
  body["request_id"] = core::new_uuid();
  body["screen_changed"] = texts.screen_changed;
  body["segment"] = sent_segment(texts.segment);
  return body;
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  const double longest = static_cast<double>(std::max(width, height));
  const double scale = std::min(static_cast<double>(limit) / longest, 1.0);
  const auto side = [scale](std::uint32_t value) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(scale * static_cast<double>(value))));
  };
  return {side(width), side(height)};
}

core::Result<core::RgbImage> scaled_preview(const RingFrame& frame, std::uint32_t limit) {
  if (frame.raw_image && frame.raw_image->width > 0 && frame.raw_image->height > 0) {
    const auto [width, height] = preview_size(frame.raw_image->width, frame.raw_image->height, limit);
    Preview pixels = downsample_frame_rgb(*frame.raw_image, static_cast<int>(width), static_cast<int>(height));
    return core::RgbImage{.pixels = std::move(pixels), .width = width, .height = height};
  }
  auto decoded = core::decode_png_rgb(*frame.bytes, core::kStoredScreenshotLimit);
  if (!decoded) return decoded;
  const auto [width, height] = preview_size(decoded->width, decoded->height, limit);
  return core::resize_rgb(*decoded, width, height);
}

struct PreviewHeader {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::uint64_t bytes = 0;
};

core::Json unsigned_or_null(const nlohmann::json& value) {
  return value.is_number_unsigned() ? core::Json(value.get<std::uint64_t>()) : core::Json(nullptr);
}

core::Json optional_or_null(std::optional<std::uint32_t> value) { return value ? core::Json(*value) : core::Json(nullptr); }

std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

PreviewHeader read_preview_header(const nlohmann::json& url) {
  PreviewHeader header;
  if (!url.is_string()) return header;
  const auto& text = url.get_ref<const std::string&>();
  if (!text.starts_with(core::kPngDataUrlPrefix)) return header;
  const std::string_view data = std::string_view(text).substr(core::kPngDataUrlPrefix.size());
  std::size_t padding = 0;
  while (padding < data.size() && data[data.size() - 1 - padding] == '=') ++padding;
  const std::size_t whole = data.size() / 4 * 3;
  header.bytes = whole > padding ? whole - padding : 0;
  if (data.size() < 32) return header;
  auto head = core::base64_decode(data.substr(0, 32));
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (!head || head->size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), head->begin())) {
    return header;
  }
  header.width = big_endian(*head, 16);
  header.height = big_endian(*head, 20);
  return header;
}

}  // namespace

std::string sent_dialogue(std::string_view dialogue) { return core::last_code_points(dialogue, kMaxDialogueChars); }

std::string sent_segment(std::string_view segment) { return core::first_code_points(segment, kMaxSegmentChars); }

DecisionBody text_decision_body(const DecisionTexts& texts, commands::DecisionProvider provider) {
  return common_body(texts, "text", provider == commands::DecisionProvider::Openai ? "openai" : "zav");
}

core::Result<DecisionBody> prepare_visual_decision_payload(const DecisionTexts& texts, std::span<const RingFrame> frames,
                                                           std::uint32_t preview_long_edge) {
  if (frames.size() != 1) return core::fail(std::string(kInvalidCandidates));
  const RingFrame& frame = frames.front();
  auto preview = scaled_preview(frame, preview_long_edge);
  if (!preview) return std::unexpected(std::move(preview.error()));
  auto png = core::encode_png_rgb(*preview);
  if (!png) return std::unexpected(std::move(png.error()));
  if (png->size() > kMaxPreviewPngBytes) return core::fail(std::string(kPreviewExceedsLimit));
  DecisionBody body = common_body(texts, "visual", "openai");
  body["frames"] = nlohmann::json::array({{{"captured_at_ms", frame.captured_at_ms},
                                           {"image_url", core::png_data_url(*png)},
                                           {"observed_until_ms", frame.observed_until_ms}}});
  return body;
}

core::Json summarize_decision_frames(const DecisionBody& body, std::span<const RingFrame> frames) {
  core::Json summaries = core::Json::array();
  const auto found = body.find("frames");
  if (found == body.end() || !found->is_array()) return summaries;
  std::size_t index = 0;
  for (const auto& sent : *found) {
    const auto header = read_preview_header(sent.value("image_url", nlohmann::json()));
    core::Json summary = core::Json::object();
    summary["index"] = index;
    summary["capturedAtMs"] = unsigned_or_null(sent.value("captured_at_ms", nlohmann::json()));
    summary["observedUntilMs"] = unsigned_or_null(sent.value("observed_until_ms", nlohmann::json()));
    summary["previewWidth"] = optional_or_null(header.width);
    summary["previewHeight"] = optional_or_null(header.height);
    summary["previewBytes"] = header.bytes;
    summary["originalBytes"] = index < frames.size() && frames[index].bytes ? core::Json(frames[index].bytes->size())
                                                                           : core::Json(nullptr);
    summaries.push_back(std::move(summary));
    ++index;
  }
  return summaries;
}

}  // namespace quorvil::visual
