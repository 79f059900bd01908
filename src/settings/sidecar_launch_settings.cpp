/*
 * Turns environment variables into the recorder's start settings and gives the agent's fixed
 * launch line. Values pass through small helpers that answer a default for unusable text, so
 * reading reports no errors. The port is settled before the base URL, whose default contains it.
 */
#include "settings/sidecar_launch_settings.h"

#include <charconv>
#include <optional>

#include "core/environment.h"
#include "core/text.h"

namespace quorvil::settings {
namespace {

// Text that is not valid UTF-8 counts as unset, so the callers need one test for both.
std::optional<std::string> variable(const char* name) {
  auto value = core::environment_variable(name);
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool has_content(const std::string& text) {
  for (char c : text) {
    if (!is_white(c)) return true;
  }
  return false;
}

// The whole text must be a number that fits 16 bits: "+8080" gives 8080, while "70000", "80x" and
// " 80" give 3030. "0" is accepted as 0.
std::uint16_t port_from(const std::optional<std::string>& text) {
  constexpr std::uint16_t kDefault = 3030;
  if (!text) return kDefault;
  std::string_view digits = *text;
  // std::from_chars takes no leading plus sign, so it is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefault;
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size()) return kDefault;
  return port;
}

// White space alone counts as empty, but a usable value is returned untrimmed.
std::string text_or(const char* name, std::string fallback) {
  auto value = variable(name);
  return value && has_content(*value) ? *value : std::move(fallback);
}

// Splits at runs of white space and knows no quoting: --name "a b" becomes three words, with the
// quotes kept in the last two.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (is_white(c)) {
      if (!word.empty()) out.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

}  // namespace

RecorderSidecarConfig read_recorder_sidecar_config() {
  RecorderSidecarConfig config;
  // Unset leaves the recorder enabled, but a variable that is set must hold one of four words. An
  // empty value, or "true" with a space after it, turns it off.
  if (auto enabled = variable("QUORVIL_ENABLE_SCREENPIPE")) {
    auto lowered = core::to_lower_ascii(*enabled);
    config.enabled = lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
  }
  config.port = port_from(variable("QUORVIL_SCREENPIPE_PORT"));
  config.name = text_or("QUORVIL_SCREENPIPE_NAME", "screenpipe");
  config.program = text_or("QUORVIL_SCREENPIPE_BIN", "screenpipe");
  if (auto args = variable("QUORVIL_SCREENPIPE_ARGS")) config.arguments = words(*args);
  config.health_endpoint = text_or("QUORVIL_SCREENPIPE_HEALTH_ENDPOINT", "/health");
  config.base_url = text_or("QUORVIL_SCREENPIPE_BASE_URL", "http://127.0.0.1:" + std::to_string(config.port));
  for (const std::string& entry : core::environment_entries()) {
    std::string_view item(entry);
    // The first equals sign splits the entry, so a value may contain more of them.
    auto equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    auto name = item.substr(0, equals);
    auto value = item.substr(equals + 1);
    if (name.size() < 11 || !name.starts_with("SCREENPIPE_")) continue;
    if (!core::is_valid_utf8(name) || !core::is_valid_utf8(value)) continue;
    // emplace keeps the first entry if a name occurs twice.
    config.environment.emplace(std::string(name), std::string(value));
  }
  return config;
}

SidecarLaunchSpec agent_sidecar_spec() { return SidecarLaunchSpec{"opencode", {"serve", "--port", "4096"}}; }

}  // namespace quorvil::settings
