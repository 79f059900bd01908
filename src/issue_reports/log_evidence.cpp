/*
 * Finds the few log lines that matter to a report and turns each into an app event with a fixed
 * name. collect_app_log_events walks the daily files of the window and passes the last part of
 * each, line by line, to log_line_event. That function splits a line into time stamp, head and
 * message, then compares the end of the head and the start of the message with known texts. No
 * message text is copied into an event: details hold at most a listed category or a status number.
 */
#include "issue_reports/log_evidence.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/agent_log_events.h"
#include "core/code_points.h"
#include "core/log_files.h"
#include "core/text.h"
#include "issue_reports/bounded_files.h"
#include "issue_reports/report_snapshot.h"
#include "speaker_naming/automatic_naming.h"
#include "speaker_naming/label_exchange.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// A category is reported only if it equals one of these codes in full; any other value leaves the
// details without a "category".
constexpr std::array<std::string_view, 11> kFallbackCategories = {
    "invalid_route",         "model_timeout",          "model_missing",         "http_unavailable",
    "model_read_failed",     "model_body_invalid",     "model_verdict_invalid", "model_transport_failed",
    "model_output_too_large", "model_request_mismatch", "approved_route_unavailable",
};
constexpr std::string_view kHttpCategory = "model_http_";

// One row to recognise: `target` must end the line's head, `opening` must begin its message, and
// `event` is the name reported.
struct AgentLine {
  std::string_view target;
  std::string_view opening;
  std::string_view event;
};

// The agent's lines in the order they are tried; a routing mismatch naming the key is told
// apart from the others below.
constexpr std::array<AgentLine, 5> kAgentLines = {{
    {agent::kStartTarget, agent::kStartReplace, "opencode_replace"},
    {agent::kStartTarget, agent::kStartAdopt, "opencode_adopt"},
    {agent::kStartTarget, agent::kStartHealAndSpawn, "opencode_heal_and_spawn"},
    {agent::kHealthTarget, agent::kHealthCheckFailed, "opencode_health_check_failed"},
    {agent::kRoutingTarget, agent::kRoutingMismatch, "opencode_routing_mismatch"},
}};

bool is_agent_head(std::string_view head) {
  return head.ends_with(agent::kStartTarget) || head.ends_with(agent::kHealthTarget) ||
         head.ends_with(agent::kRoutingTarget);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Gives the value of the first piece that starts with "category=", which is 9 characters long;
// later ones are not looked at. The value may be empty, while nullopt means that there is no such
// piece.
std::optional<std::string_view> category_value(std::string_view message) {
  std::size_t at = 0;
  while (at < message.size()) {
    while (at < message.size() && is_ascii_space(message[at])) ++at;
    std::size_t end = at;
    while (end < message.size() && !is_ascii_space(message[end])) ++end;
    const auto piece = message.substr(at, end - at);
    if (piece.starts_with("category=")) return piece.substr(9);
    at = end;
  }
  return std::nullopt;
}

std::optional<std::string_view> agent_event(std::string_view head, std::string_view message) {
  for (const auto& line : kAgentLines) {
    if (!head.ends_with(line.target) || !message.starts_with(line.opening)) continue;
    if (line.opening == agent::kRoutingMismatch && message.find(agent::kApiKeyDiffers) != std::string_view::npos) {
      return "opencode_api_key_mismatch";
    }
    // The names are string literals, so the returned view stays valid after the line is gone.
    return line.event;
  }
  return std::nullopt;
}

}  // namespace

core::Json fallback_details(std::string_view message) {
  core::Json details = core::Json::object();
  auto value = category_value(message);
  if (!value) return details;
  for (auto code : kFallbackCategories) {
    if (*value == code) {
      details["category"] = std::string(code);
      return details;
    }
  }
  if (!value->starts_with(kHttpCategory)) return details;
  auto digits = value->substr(kHttpCategory.size());
  // std::from_chars accepts no leading "+", so a single one is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  unsigned status = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  // The number must fill the whole rest: "model_http_503" gives 503, while "model_http_503x" stops
  // early and gives nothing. A number too large for `status` sets `error`.
  const bool whole = !digits.empty() && error == std::errc{} && end == digits.data() + digits.size();
  if (whole && status >= 100 && status <= 599) {
    details["http_status"] = status;
  }
  return details;
}

std::optional<EvidenceEvent> log_line_event(std::string_view line, core::SystemTime start, core::SystemTime end) {
  if (!core::is_valid_utf8(line)) return std::nullopt;
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto instant = parse_report_instant(line.substr(0, space));
  if (!instant || *instant < start || *instant > end) return std::nullopt;
  // `rest` owns the trimmed text that `head` and `message` point into, so it has to outlive them.
  const std::string rest = core::trim_unicode_whitespace(line.substr(space + 1));
  const std::string_view trimmed(rest);
  // The first ": " ends the head, so later ones stay in the message. A "::" inside a target does
  // not split it, as no space follows.
  const auto colon = trimmed.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const auto head = trimmed.substr(0, colon);
  const auto message = trimmed.substr(colon + 2);
  const auto at = core::unix_millis(*instant);
  if (auto name = agent_event(head, message)) {
    return EvidenceEvent{EvidenceSource::App, std::string(*name), at, core::Json::object()};
  }
  if (is_agent_head(head)) return std::nullopt;
  if (head.ends_with(speaker_naming::kNamingLogTarget) && message.starts_with(speaker_naming::kFellBack)) {
    return EvidenceEvent{EvidenceSource::App, "zav_speaker_assignment_fallback", at, fallback_details(message)};
  }
  return std::nullopt;
}

void collect_app_log_events(const std::optional<fs::path>& logs, core::SystemTime start, core::SystemTime end,
                            Evidence& evidence, std::vector<EvidenceEvent> shown) {
  std::error_code ec;
  // read_tail_lines accepts only canonical paths, so a logs folder reached through a symbolic link
  // must be resolved before the file names are added.
  const auto folder = logs ? fs::canonical(*logs, ec) : fs::path();
  if (!logs || ec) {
    evidence.limited = true;
    // The shown failures do not depend on the log, so they are reported even without a usable
    // folder.
    push_evidence(evidence, std::move(shown));
    return;
  }
  std::vector<EvidenceEvent> batch;
  const auto first_day = std::chrono::floor<std::chrono::days>(start);
  const auto last_day = std::chrono::floor<std::chrono::days>(end);
  // Files are chosen by UTC day, with both ends included: a window from 23:50 to 00:10 reads two
  // files. log_line_event then drops the lines of those days that lie outside the window.
  for (auto day = first_day; day <= last_day; day += std::chrono::days(1)) {
    const auto path = core::daily_log_path(folder, core::format_utc_date(core::SystemTime(day)));
    auto read = read_tail_lines(path, [&](std::string_view line) {
      if (auto event = log_line_event(line, start, end)) batch.push_back(std::move(*event));
    });
    // A day without a file counts as unread too and sets the flag.
    if (!read || read->truncated) evidence.limited = true;
  }
  // Both kinds of app event go into one batch because push_evidence applies its limit of 20 to
  // each call; two calls could add 40.
  batch.insert(batch.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  push_evidence(evidence, std::move(batch));
}

}  // namespace quorvil::issue_reports
