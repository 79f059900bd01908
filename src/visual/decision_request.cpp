#include "visual/decision_request.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/code_points.h"
#include "core/ids.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/decision_payload.h"

namespace quorvil::visual {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct DecisionLog {
  std::filesystem::path dir;
  std::string correlation_id;
  std::string request_id;
  std::string provider;
  bool visual = false;
  Clock::time_point start;

  void write(std::string_view event, core::Json details) const {
    if (dir.empty()) return;
    details["requestId"] = request_id;
    details["correlationId"] = correlation_id;
    details["provider"] = provider;
    details["mode"] = visual ? "visual" : "text";
    details["elapsedMs"] = millis_since(start);
    diagnostics::append_diagnostics_event(dir, event, std::move(details));
  }

  void error(core::Json details) const { write("network_error", std::move(details)); }
};

core::Json request_details(const DecisionBody& body, const DecisionInputs& inputs) {
  const auto& segment = body.at("segment").get_ref<const std::string&>();
  const auto& dialogue = body.at("preceding_dialogue").get_ref<const std::string&>();
  core::Json details = core::Json::object();
  details["segment"] = segment;
  details["precedingDialogue"] = dialogue;
  details["segmentChars"] = core::utf8_to_code_points(segment).size();
  details["precedingDialogueChars"] = core::utf8_to_code_points(dialogue).size();
  const auto& capture = inputs.last_successful_capture;
  details["lastSuccessfulCapture"] =
      capture ? core::Json{{"age_ms", capture->age_ms}, {"speech_context", capture->speech_context}} : core::Json(nullptr);
  details["screenChanged"] = inputs.screen_changed;
  details["frames"] = summarize_decision_frames(body, inputs.frames);
  return details;
}

std::string status_message(int status, bool visual) {
  if (visual) {
    return fmt::format("OpenAI screen-context request failed (HTTP {}); check the Quorvil model channel and credits",
                       status);
  }
  if (status == 401) return std::string(kSignInForScreenContext);
  if (status == 402 || status == 403) return std::string(kCreditsOrAccess);
  if (status == 503) return std::string(kServerUnavailable);
  return fmt::format("Screen-context request failed (HTTP {})", status);
}

core::Json decision_details(int status, const DecisionReply& reply, bool visual) {
  core::Json details = core::Json::object();
  const double threshold = acceptance_threshold(visual);
  details["httpStatus"] = status;
  details["visualReference"] = reply.answer.visual_reference;
  details["changeRequest"] = reply.answer.change_request;
  details["selectedFrameIds"] = reply.answer.selected_frame_ids ? core::Json(*reply.answer.selected_frame_ids)
                                                                : core::Json(nullptr);
  details["acceptanceThreshold"] = threshold;
  details["keep"] = reply.answer.visual_reference >= threshold;
  details["inputTokens"] = reply.input_tokens ? core::Json(*reply.input_tokens) : core::Json(nullptr);
  details["outputTokens"] = reply.output_tokens ? core::Json(*reply.output_tokens) : core::Json(nullptr);
  details["serverRequestId"] = reply.server_request_id ? core::Json(*reply.server_request_id) : core::Json(nullptr);
  details["promptHash"] = reply.prompt_hash ? core::Json(*reply.prompt_hash) : core::Json(nullptr);
  details["model"] = reply.model ? core::Json(*reply.model) : core::Json(nullptr);
  details["modelMeaning"] = "billing_channel_alias";
  return details;
}

core::Task<core::Result<DecisionBody>> visual_body(const DecisionInputs& inputs, std::uint32_t preview_long_edge) {
  DecisionTexts texts{.dialogue = inputs.preceding_dialogue,
                      .segment = inputs.segment,
                      .last_successful_capture = inputs.last_successful_capture,
                      .screen_changed = inputs.screen_changed};
  auto job = [texts = std::move(texts), frames = inputs.frames,
              preview_long_edge]() -> std::optional<core::Result<DecisionBody>> {
    try {
      return prepare_visual_decision_payload(texts, frames, preview_long_edge);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto prepared = co_await core::Runtime::global().run_blocking(std::move(job));
  if (!prepared) co_return core::fail(std::string(kCouldNotPrepareImages));
  co_return std::move(*prepared);
}

}  // namespace

core::Task<DecisionOutcome> request_screen_context_decision(DecisionInputs inputs, const ScreenContextClient& client) {
  const bool visual = !inputs.frames.empty();
  const auto provider = visual ? commands::DecisionProvider::Openai : client.options.provider;
  DecisionLog log{.dir = inputs.visual_dir,
                  .correlation_id = inputs.transcript_id,
                  .request_id = core::new_uuid(),
                  .provider = provider == commands::DecisionProvider::Openai ? "openai" : "zav",
                  .visual = visual,
                  .start = Clock::now()};
  log.write("network_prepare", {{"frameCount", inputs.frames.size()}});

  DecisionBody body;
  if (visual) {
    auto prepared = co_await visual_body(inputs, client.options.preview_long_edge);
    if (!prepared) {
      log.error({{"stage", "prepare"}, {"error", "Could not prepare screen-context request"}});
      co_return std::unexpected(std::move(prepared.error()));
    }
    body = std::move(*prepared);
  } else {
    body = text_decision_body({.dialogue = inputs.preceding_dialogue,
                               .segment = inputs.segment,
                               .last_successful_capture = inputs.last_successful_capture,
                               .screen_changed = inputs.screen_changed},
                              provider);
  }
  body["request_id"] = log.request_id;
  body["provider"] = log.provider;
  if (!log.dir.empty()) log.write("network_request", request_details(body, inputs));

  const auto network_start = Clock::now();
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = client.url;
  request.header("Authorization", "Bearer " + client.token).header("Content-Type", "application/json");
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto opened = co_await client.http->open_stream(std::move(request));
  if (!opened) {
    log.error({{"stage", "send"},
               {"timeout", opened.error().code == core::net::kErrorTimeout},
               {"connect", opened.error().code == core::net::kErrorConnect},
               {"networkMs", millis_since(network_start)},
               {"error", "Request failed or timed out"}});
    co_return core::fail(std::string(visual ? kVisualSendFailed : kTextSendFailed));
  }
  core::net::HttpStream stream = std::move(*opened);
  const int status = stream.status();
  log.write("network_response", {{"httpStatus", status}, {"networkMs", millis_since(network_start)}});
  if (status < 200 || status > 299) {
    log.error({{"stage", "http"}, {"httpStatus", status}, {"error", "Non-success HTTP status"}});
    co_return core::fail(status_message(status, visual));
  }

  std::optional<std::string> text = std::string();
  while (true) {
    auto chunk = co_await stream.next();
    if (!chunk) {
      text.reset();
      break;
    }
    if (!*chunk) break;
    *text += **chunk;
  }
  auto reply_json = text ? core::parse_json(*text) : core::Result<core::Json>(core::fail("body not read"));
  if (!reply_json) {
    log.error({{"stage", "decode"}, {"httpStatus", status}, {"error", "Invalid response JSON"}});
    co_return core::fail(std::string(visual ? kVisualInvalidResponse : kTextInvalidResponse));
  }
  auto reply = read_decision_reply(*reply_json, visual, inputs.frames.size());
  if (!reply) {
    log.error({{"stage", "validate"}, {"httpStatus", status}, {"error", "Invalid decision response"}});
    const bool values = reply.error() == ReplyFault::Values;
    if (visual) co_return core::fail(std::string(values ? kVisualInvalidSelection : kVisualInvalidDecision));
    co_return core::fail(std::string(values ? kTextInvalidProbability : kTextInvalidResponse));
  }
  log.write("network_decision", decision_details(status, *reply, visual));
  co_return std::move(reply->answer);
}

}  // namespace quorvil::visual
