#include "detection/detection_status.h"

#include <nlohmann/json.hpp>

namespace quorvil::detection {
namespace {

core::Json prompt_json(const MicrophonePrompt& prompt) {
  core::Json json = core::Json::object();
  json["id"] = prompt.id;
  json["appId"] = prompt.app_id;
  json["appName"] = prompt.app_name;
  json["kind"] = prompt.kind == PromptKind::Microphone ? "microphone" : "meeting";
  return json;
}

core::Json prompt_json(const CalendarPrompt& prompt) {
  core::Json json = core::Json::object();
  json["kind"] = "calendar";
  json["id"] = prompt.id;
  json["title"] = prompt.title ? core::Json(*prompt.title) : core::Json(nullptr);
  json["inProgress"] = prompt.in_progress;
  return json;
}

}  // namespace

MeetingDetectionStatus meeting_detection_status(MeetingDetection& detection, const StatusContext& context) {
  MeetingDetectionStatus status;
  status.supported = context.supported;
  {
    std::lock_guard lock(detection.availability_mutex);
    status.available = detection.available;
  }
  {
    std::lock_guard lock(detection.rules_mutex);
    if (detection.rules.account_scope == context.account_scope && detection.rules.prompt) {
      status.prompt = *detection.rules.prompt;
    }
  }
  if (!status.prompt && context.enabled && context.account_scope) {
    std::lock_guard lock(detection.calendar_mutex);
    const auto& calendar = detection.calendar_prompt;
    if (calendar && calendar->account_scope == *context.account_scope && context.now < calendar->expires_at) {
      status.prompt = *calendar;
    }
  }
  std::lock_guard lock(detection.start_mutex);
  if (detection.starting_prompt) {
    status.prompt = *detection.starting_prompt;
    status.starting = !detection.start_failed;
    status.start_failed = detection.start_failed;
  }
  return status;
}

core::Json to_json(const MeetingDetectionStatus& status) {
  core::Json json = core::Json::object();
  json["supported"] = status.supported;
  json["available"] = status.available;
  json["prompt"] = status.prompt ? std::visit([](const auto& prompt) { return prompt_json(prompt); }, *status.prompt)
                                 : core::Json(nullptr);
  json["starting"] = status.starting;
  json["startFailed"] = status.start_failed;
  return json;
}

std::string serialize_meeting_detection_status(const MeetingDetectionStatus& status) {
  return core::to_compact_json(to_json(status));
}

}  // namespace quorvil::detection
