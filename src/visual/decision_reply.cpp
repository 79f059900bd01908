#include "visual/decision_reply.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "core/code_points.h"
#include "core/ids.h"
#include "visual/screenshot_names.h"

namespace quorvil::visual {
namespace {

constexpr std::size_t kModelChars = 128;

const core::Json* member(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::vector<std::uint64_t>> frame_ids(const core::Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::uint64_t> ids;
  for (const auto& id : *value) {
    if (!id.is_number_unsigned()) return std::nullopt;
    ids.push_back(id.get<std::uint64_t>());
  }
  return ids;
}

bool probability(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

bool selection_holds(const DecisionAnswer& answer, std::size_t candidates) {
  const auto& ids = *answer.selected_frame_ids;
  if (ids.size() > candidates) return false;
  if (std::ranges::any_of(ids, [candidates](std::uint64_t id) { return id >= candidates; })) return false;
  if (std::set<std::uint64_t>(ids.begin(), ids.end()).size() != ids.size()) return false;
  return answer.visual_reference < kVisualAcceptanceThreshold || !ids.empty();
}

std::optional<std::uint64_t> token_count(const core::Json& reply, const char* key) {
  const core::Json* usage = reply.is_object() ? member(reply, "usage") : nullptr;
  const core::Json* count = usage && usage->is_object() ? member(*usage, key) : nullptr;
  if (!count || !count->is_number_unsigned()) return std::nullopt;
  return count->get<std::uint64_t>();
}

const std::string* text_member(const core::Json& reply, const char* key) {
  const core::Json* value = reply.is_object() ? member(reply, key) : nullptr;
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Any form a UUID is written in (plain, hyphenated, braced, "urn:uuid:") as the hyphenated one.
std::optional<std::string> hyphenated_uuid(std::string_view text) {
  if (!core::is_uuid_text(text)) return std::nullopt;
  std::string digits;
  for (char c : text.starts_with("urn:uuid:") ? text.substr(9) : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (digits.size() != 32) return std::nullopt;
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

// The fields in order, from either form of the reply.
std::optional<DecisionAnswer> answer_fields(const core::Json& reply, bool visual) {
  const core::Json* reference = nullptr;
  const core::Json* change = nullptr;
  const core::Json* ids = nullptr;
  if (reply.is_object()) {
    reference = member(reply, "visual_reference");
    change = member(reply, "change_request");
    ids = member(reply, "selected_frame_ids");
  } else if (reply.is_array() && reply.size() == (visual ? 3u : 2u)) {
    reference = &reply[0];
    change = &reply[1];
    if (visual) ids = &reply[2];
  } else {
    return std::nullopt;
  }
  if (!reference || !reference->is_number() || !change || !change->is_number()) return std::nullopt;
  DecisionAnswer answer{.visual_reference = reference->get<double>(), .change_request = change->get<double>()};
  if (visual) {
    answer.selected_frame_ids = frame_ids(ids);
    if (!answer.selected_frame_ids) return std::nullopt;
  }
  return answer;
}

}  // namespace

std::expected<DecisionReply, ReplyFault> read_decision_reply(const core::Json& reply, bool visual,
                                                             std::size_t candidate_count) {
  auto answer = answer_fields(reply, visual);
  if (!answer) return std::unexpected(ReplyFault::Shape);
  if (!probability(answer->visual_reference) || !probability(answer->change_request)) {
    return std::unexpected(ReplyFault::Values);
  }
  if (visual && !selection_holds(*answer, candidate_count)) return std::unexpected(ReplyFault::Values);
  // -0 counts as 0.
  answer->visual_reference += 0.0;
  answer->change_request += 0.0;
  DecisionReply read{.answer = std::move(*answer),
                     .input_tokens = token_count(reply, "input_tokens"),
                     .output_tokens = token_count(reply, "output_tokens"),
                     .server_request_id = std::nullopt,
                     .prompt_hash = std::nullopt,
                     .model = std::nullopt};
  if (const auto* id = text_member(reply, "request_id")) read.server_request_id = hyphenated_uuid(*id);
  if (const auto* hash = text_member(reply, "prompt_hash"); hash && is_sha256_hex(*hash)) read.prompt_hash = *hash;
  if (const auto* model = text_member(reply, "model")) {
    read.model = core::first_code_points(*model, kModelChars);
  }
  return read;
}

}  // namespace quorvil::visual
