#include "selfcheck/capture/capture_checkpoint.h"

#include <array>
#include <limits>

#include "core/json_strict.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::array<std::string_view, 8> kKeys = {"pid",        "account", "session", "mode",
                                                   "transcript", "summary", "wav",     "report"};

std::string expected_keys() {
  std::string list;
  for (auto key : kKeys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

core::Result<std::string> text_member(const core::Json& object, std::string_view key) {
  const auto& value = object.at(std::string(key));
  if (!value.is_string()) return core::fail("invalid type of `" + std::string(key) + "`: " + value.dump());
  return value.get<std::string>();
}

core::Status has_exactly_the_keys(const core::Json& object) {
  for (const auto& [key, _] : object.items()) {
    bool known = false;
    for (auto expected : kKeys) known = known || key == expected;
    if (!known) return core::fail("unknown field `" + key + "`, expected one of " + expected_keys());
  }
  for (auto key : kKeys) {
    if (!object.contains(std::string(key))) return core::fail("missing field `" + std::string(key) + "`");
  }
  return core::ok();
}

}  // namespace

std::string serialize_capture_checkpoint(const CaptureCheckpoint& c) {
  core::Json value = core::Json::object();
  value["pid"] = c.pid;
  value["account"] = c.account;
  value["session"] = c.session;
  value["mode"] = std::string(::quorvil::capture::json_word(c.mode));
  value["transcript"] = c.transcript;
  value["summary"] = c.summary;
  value["wav"] = c.wav;
  value["report"] = recording::serialize_recording_report(c.report);
  return value.dump();
}

core::Result<CaptureCheckpoint> parse_capture_checkpoint(std::string_view text) {
  auto json = core::parse_json_unique_keys(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return core::fail("the checkpoint is not an object");
  QV_TRY(has_exactly_the_keys(*json));
  CaptureCheckpoint c;
  const auto& pid = (*json)["pid"];
  if (!pid.is_number_unsigned() || pid.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return core::fail("invalid type of `pid`: " + pid.dump());
  }
  c.pid = pid.get<std::uint32_t>();
  const auto& account = (*json)["account"];
  if (!account.is_number_integer() ||
      (account.is_number_unsigned() &&
       account.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return core::fail("invalid type of `account`: " + account.dump());
  }
  c.account = account.get<std::int64_t>();
  c.session = QV_TRY(text_member(*json, "session"));
  if (!(*json)["mode"].is_string()) return core::fail("invalid type of `mode`: " + (*json)["mode"].dump());
  c.mode = QV_TRY(recording::deserialize_capture_source((*json)["mode"]));
  c.transcript = QV_TRY(text_member(*json, "transcript"));
  c.summary = QV_TRY(text_member(*json, "summary"));
  c.wav = QV_TRY(text_member(*json, "wav"));
  c.report = QV_TRY(recording::deserialize_recording_report((*json)["report"].dump()));
  return c;
}

}  // namespace quorvil::selfcheck
