/*
 * Asks the agent server for three configuration answers in turn and logs a short preview of each.
 * A body passes through two redactions: the first walks the parsed JSON and judges strings by
 * member name, the second searches the resulting text for the service's own secret. Only then is
 * it made valid UTF-8 and shortened. A request that fails yields an error line, and the loop goes
 * on to the next endpoint.
 */
#include "agent/config_snapshot.h"

#include <array>
#include <utility>

#include "agent/agent_http.h"
#include "agent/credential_tag.h"
#include "core/json_depth.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

constexpr std::size_t kSnapshotPreviewChars = 400;

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSnapshotEndpoints = {{
    {"/config", "config"},
    {"/config/providers", "providers"},
    {"/provider/auth", "provider_auth"},
}};

// Lower-cases ASCII letters only. The first group must match the whole name, because as fragments
// those words would hit harmless members: "keybinds" is no match for "key", while "openaiApiKey"
// matches through "apikey".
bool names_a_secret(std::string_view key) {
  std::string lower;
  for (char c : key) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (std::string_view exact : {"key", "access", "refresh", "authorization"}) {
    if (lower == exact) return true;
  }
  for (std::string_view part : {"apikey", "api_key", "token", "password", "secret"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

// Only string values are replaced. A number, object or array under a secret-like name goes into
// the recursion, where members are judged by their own names.
void redact_members(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member->is_string() && names_a_secret(member.key())) {
        *member = credential_tag(member->get_ref<const std::string&>());
      } else {
        redact_members(*member);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) redact_members(item);
  }
}

void replace_secret(std::string& text, std::string_view secret) {
  // An empty search text would match at 0 and again behind each inserted tag, so the loop would
  // never end.
  if (secret.empty()) return;
  const std::string tag = credential_tag(secret);
  // The search resumes behind the inserted tag, so a short secret that happens to occur in the
  // tag's hex digits is not replaced again.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + tag.size())) {
    text.replace(at, secret.size(), tag);
  }
}

std::string own_secret(const ProviderCredentials& credentials) {
  if (const auto* direct = std::get_if<DirectOpenAi>(&credentials)) return direct->api_key;
  if (const auto* relay = std::get_if<RelayCredentials>(&credentials)) return relay->token;
  return {};
}

}  // namespace

std::string redact_credentials(std::string_view body, const OpencodeAgentService& service) {
  std::string text;
  nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(body);
  if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) {
    redact_members(parsed);
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
    text = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    text = std::string(body);
  }
  // Runs for non-JSON bodies too, and finds the secret under member names the first pass does not
  // know.
  replace_secret(text, own_secret(service.credentials));
  return text;
}

core::Task<void> log_config_snapshot(OpencodeAgentService service, std::string directory,
                                     std::chrono::milliseconds limit, const AgentEventLog& log) {
  for (const auto& [path, label] : kSnapshotEndpoints) {
    const std::string url = service.base_url + std::string(path);
    const auto started = std::chrono::steady_clock::now();
    auto answer = co_await service.http->send(agent_request(service, "GET", path, directory, limit));
    if (!answer) {
      log.append_line(stage_line("diagnostic-error", label,
                                 {{"elapsedMs", elapsed_ms(started)},
                                  {"error", answer.error().message},
                                  {"url", url}}));
      continue;
    }
    // Cutting first could split a secret, and the remaining piece would no longer match.
    // Sanitising matters because stage_line dumps strictly and throws on invalid UTF-8.
    const std::string preview =
        leading_chars(core::sanitize_utf8(redact_credentials(answer->body, service)), kSnapshotPreviewChars);
    log.append_line(stage_line("diagnostic", label,
                               {{"bodyPreview", preview},
                                {"elapsedMs", elapsed_ms(started)},
                                {"status", answer->status},
                                {"url", url}}));
  }
}

}  // namespace quorvil::agent
