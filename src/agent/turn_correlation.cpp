/*
 * Decides whether a reply that names another parent still answers a turn that was compacted
 * midway. collect_turn_history fetches pages from the newest backwards, joins them oldest first,
 * and hands the result to correlate_compacted_reply as soon as a page holds the turn's message.
 * That check walks from the turn's message to the reply as a small state machine, and a missing
 * id, a foreign session or an unexpected message ends it with false.
 */
#include "agent/turn_correlation.h"

#include <fmt/format.h>
#include <set>

#include "agent/agent_http.h"
#include "agent/json_members.h"
#include "core/json_depth.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
// With 256 messages asked for per page, the search reaches back at most 2048 messages.
constexpr int kMaxHistoryPages = 8;
constexpr std::size_t kMaxHistoryPageBytes = 64 * 1024 * 1024;

bool is_string_equal(const nlohmann::json* value, const std::string& expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool is_true(const nlohmann::json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::optional<std::size_t> index_of_message(const nlohmann::json& history, const std::string& id) {
  for (std::size_t i = 0; i < history.size(); ++i) {
    const nlohmann::json* info = json_member(history[i], "info");
    if (info && is_string_equal(json_member(*info, "id"), id)) return i;
  }
  return std::nullopt;
}

bool is_auto_compaction_request(const nlohmann::json& parts) {
  return parts.size() == 1 && is_string_equal(json_member(parts[0], "type"), "compaction") && is_true(json_member(parts[0], "auto"));
}

bool is_synthetic_continuation(const nlohmann::json& parts) {
  // An empty list would pass the loop without a single part being checked, so it is refused first.
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    if (!part.is_object() || !is_string_equal(json_member(part, "type"), "text") || !is_true(json_member(part, "synthetic"))) {
      return false;
    }
  }
  return true;
}

// A visible-ASCII (or tab) cursor header, else none.
std::optional<std::string> next_cursor(const core::net::HttpResponse& answer) {
  auto value = answer.header("X-Next-Cursor");
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
  }
  return value;
}

}  // namespace

bool correlate_compacted_reply(const nlohmann::json& history, const std::string& session_id,
                               const std::string& turn_message_id, const nlohmann::json& reply) {
  const nlohmann::json* info = json_member(reply, "info");
  if (!info || !info->is_object()) return false;
  const nlohmann::json* reply_id = json_member(*info, "id");
  if (!reply_id || !reply_id->is_string() || !is_string_equal(json_member(*info, "sessionID"), session_id)) return false;
  if (!is_string_equal(json_member(*info, "role"), "assistant") || is_true(json_member(*info, "summary"))) return false;
  if (!history.is_array()) return false;
  auto turn_index = index_of_message(history, turn_message_id);
  auto reply_index = index_of_message(history, reply_id->get<std::string>());
  if (!turn_index || !reply_index || *turn_index >= *reply_index) return false;
  // index_of_message returned this entry only after reading its "info", so the pointer is not null
  // here.
  if (!is_string_equal(json_member(*json_member(history[*turn_index], "info"), "role"), "user")) return false;

  // Open takes ordinary replies or a compaction request, Compacting only a summary, Summarised
  // only a continuation. For example u1, a1, u2 (compaction), a2 (summary), u3 (continuation), a3
  // goes Open, Open, Compacting, Summarised, Open, Open and ends with one cycle.
  enum class Phase { Open, Compacting, Summarised };
  // The user message that assistant messages must currently name as parent; it moves on with each
  // accepted user message.
  std::string anchor = turn_message_id;
  int cycles = 0;
  Phase phase = Phase::Open;
  bool pending = false;
  bool may_reply = true;
  std::set<std::string> seen;
  for (std::size_t i = *turn_index; i <= *reply_index; ++i) {
    const nlohmann::json& item = history[i];
    const nlohmann::json* item_info = json_member(item, "info");
    if (!item_info || !item_info->is_object()) return false;
    const nlohmann::json* id = json_member(*item_info, "id");
    if (!id || !id->is_string() || !is_string_equal(json_member(*item_info, "sessionID"), session_id)) return false;
    // A repeated id would make the positions in the history ambiguous, so it ends the check.
    if (!seen.insert(id->get<std::string>()).second) return false;
    if (i == *turn_index) continue;
    const nlohmann::json* role = json_member(*item_info, "role");
    if (is_string_equal(role, "assistant")) {
      if (!is_string_equal(json_member(*item_info, "parentID"), anchor)) return false;
      if (is_true(json_member(*item_info, "summary"))) {
        const nlohmann::json* error = json_member(*item_info, "error");
        const nlohmann::json* finish = json_member(*item_info, "finish");
        // A summary counts only when a request is waiting for it and it ended without an error: a
        // null "error" is accepted, a missing or empty "finish" is not.
        if (!pending || (error && !error->is_null()) || !finish || !finish->is_string() ||
            finish->get_ref<const std::string&>().empty()) {
          return false;
        }
        pending = false;
        phase = Phase::Summarised;
        may_reply = false;
      } else {
        if (!may_reply) return false;
        pending = false;
        phase = Phase::Open;
      }
    } else if (is_string_equal(role, "user")) {
      const nlohmann::json* parts = json_member(item, "parts");
      if (!parts || !parts->is_array()) return false;
      if (phase == Phase::Open) {
        // An ordinary user prompt after the turn's message fails here, so a reply to a later
        // prompt is not credited to this turn.
        if (!is_auto_compaction_request(*parts)) return false;
        pending = true;
        phase = Phase::Compacting;
        may_reply = false;
      } else if (phase == Phase::Summarised) {
        if (!is_synthetic_continuation(*parts)) return false;
        // Counted only here, so a request and its summary without the continuation never make a
        // cycle.
        ++cycles;
        pending = false;
        phase = Phase::Open;
        may_reply = true;
      } else {
        return false;
      }
      anchor = id->get<std::string>();
    } else {
      return false;
    }
  }
  if (cycles < 1 || !may_reply || !is_string_equal(json_member(*info, "parentID"), anchor)) return false;
  // The info objects must match in full: a reply that differs from the history's copy in even one
  // field is refused.
  return *json_member(history[*reply_index], "info") == *info;
}

core::Task<bool> collect_turn_history(OpencodeAgentService service, std::string session_id, std::string directory,
                                      std::string turn_message_id, nlohmann::json reply) {
  nlohmann::json history = nlohmann::json::array();
  std::optional<std::string> cursor;
  std::set<std::string> seen_cursors;
  for (int page = 0; page < kMaxHistoryPages; ++page) {
    auto request =
        agent_request(service, "GET", fmt::format("/session/{}/message", percent_encode(session_id)), directory, 15s);
    request.url += request.url.find('?') == std::string::npos ? "?limit=256" : "&limit=256";
    if (cursor) request.url += "&before=" + percent_encode(*cursor);
    std::string body;
    bool too_large = false;
    auto answer = co_await service.http->send_streaming(std::move(request), [&](std::string_view chunk) {
      if (body.size() + chunk.size() > kMaxHistoryPageBytes) {
        too_large = true;
        return false;
      }
      body.append(chunk);
      return true;
    });
    if (!answer || too_large || !answer->success()) co_return false;
    nlohmann::json items = core::parse_json_bounded_or_discarded<nlohmann::json>(body);
    if (!items.is_array()) co_return false;
    const bool holds_turn = index_of_message(items, turn_message_id).has_value();
    // Older messages go in front: a first page m5 to m8 and a second m1 to m4 give m1 to m8, the
    // order the index comparison relies on.
    items.insert(items.end(), history.begin(), history.end());
    history = std::move(items);
    if (holds_turn) co_return correlate_compacted_reply(history, session_id, turn_message_id, reply);
    auto next = next_cursor(*answer);
    // A cursor seen before would lead round the same pages again, so it ends the search.
    if (!next || !seen_cursors.insert(*next).second) co_return false;
    cursor = std::move(next);
  }
  co_return false;
}

}  // namespace quorvil::agent
