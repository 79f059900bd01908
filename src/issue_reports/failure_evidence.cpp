/*
 * Turns the failures shown within a time window into app events whose texts have been reduced.
 * report_failure_text first treats the text as a whole, with the diagnostics writer's own
 * redaction and then the home folder, and after that goes through it word by word, copying the
 * white space between words unchanged. Whether a word is replaced can depend on the word before
 * it, so one flag is carried from each word to the next. The cut to the maximum length comes last.
 */
#include "issue_reports/failure_evidence.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/net/url.h"
#include "core/text.h"
#include "diagnostics/diagnostics_log.h"

namespace quorvil::issue_reports {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kMinOpaqueRun = 24;
// Keys whose value is a secret, compared without case, "-" and "_", by their ending.
constexpr std::array kSecretKeyEndings = {"token"sv,  "key"sv,           "secret"sv,     "password"sv,
                                          "passwd"sv, "authorization"sv, "credential"sv, "credentials"sv,
                                          "cookie"sv, "signature"sv,     "sig"sv};

// Only ASCII characters count here and in the tests below. The bytes of a multi-byte UTF-8
// character match none of them, so a word is not split inside such a character.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_run_char(char c) { return is_ascii_letter(c) || is_digit(c) || c == '-' || c == '_'; }

// Brings the spellings of a key together: "API-Key", "api_key" and "apikey" all become "apikey".
std::string folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The key a word opens ("api_key=", "\"token\":", "Password:"): its letters before the first
// "=" or ":", without the quotes and brackets around them.
bool names_a_secret(std::string_view key) {
  while (!key.empty() && !is_run_char(key.front())) key.remove_prefix(1);
  while (!key.empty() && !is_run_char(key.back())) key.remove_suffix(1);
  if (key.empty() || !std::all_of(key.begin(), key.end(), is_run_char)) return false;
  const auto name = folded(key);
  // Matching by the ending covers prefixed names: "x-api-key" folds to "xapikey" and
  // "refresh_token" to "refreshtoken", which end in "key" and "token".
  return std::any_of(kSecretKeyEndings.begin(), kSecretKeyEndings.end(),
                     [&](std::string_view ending) { return name.ends_with(ending); });
}

// Every long run of letters and digits that holds both, within one word.
std::string without_opaque_runs(std::string_view word) {
  std::string out;
  std::size_t at = 0;
  while (at < word.size()) {
    if (!is_run_char(word[at])) {
      out += word[at++];
      continue;
    }
    std::size_t end = at;
    while (end < word.size() && is_run_char(word[end])) ++end;
    const auto run = word.substr(at, end - at);
    // Hyphens and underscores belong to a run, so a UUID of 36 characters is one run and is
    // replaced if it holds both a letter and a digit. A word of 30 letters without a digit stays,
    // as does a run of 23 characters.
    const bool opaque = run.size() >= kMinOpaqueRun && std::any_of(run.begin(), run.end(), is_digit) &&
                        std::any_of(run.begin(), run.end(), is_ascii_letter);
    out += opaque ? kRedactedText : run;
    at = end;
  }
  return out;
}

// One word; `secret_next` says that the word before it announced a secret.
std::string reduced_word(std::string_view word, bool secret_next) {
  if (secret_next) return std::string(kRedactedText);
  // find gives npos, the largest value, for a scheme that is absent, so std::min picks the
  // earliest one present. The text in front of it, such as an opening bracket, is kept apart from
  // the address.
  if (const auto scheme = std::min(word.find("http://"), word.find("https://")); scheme != std::string_view::npos) {
    const auto address = core::net::redact_url(word.substr(scheme));
    return without_opaque_runs(word.substr(0, scheme)) + without_opaque_runs(address);
  }
  const auto separator = word.find_first_of("=:");
  // "password=hunter2" becomes "password=[redacted]", so the report still shows which key was
  // given. A word that ends at its separator has no value to replace; announces_secret marks the
  // word after it instead.
  if (separator != std::string_view::npos && separator + 1 < word.size() && names_a_secret(word.substr(0, separator))) {
    return std::string(word.substr(0, separator + 1)) + std::string(kRedactedText);
  }
  return without_opaque_runs(word);
}

// Whether a word makes the next one a secret: "Bearer", or a secret key ending in ":" or "="
// ("password:", "token=").
bool announces_secret(std::string_view word) {
  if (folded(word) == "bearer") return true;
  // A lone ":" or "=" has no key in front of it and announces nothing.
  if (word.size() < 2 || (word.back() != ':' && word.back() != '=')) return false;
  return names_a_secret(word.substr(0, word.size() - 1));
}

std::string replaced_home(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // An empty home means that none was given, and "/" would match at the start of every absolute
  // path, so both leave the text as it is.
  if (home.size() <= 1) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (auto found = text.find(home); found != std::string_view::npos; found = text.find(home, found + 1)) {
    // "/home/ada" in "/home/adam" is no mention of the home folder.
    const auto after = found + home.size();
    if (after < text.size() && (is_run_char(text[after]) || text[after] == '.')) continue;
    out += text.substr(at, found - at);
    out += '~';
    at = after;
  }
  out += text.substr(at);
  return out;
}

// An empty command marks a failure that came from an "error" event, which has a code instead.
// shown_failure_events chooses the event name by the same test, so the two must change together.
core::Json failure_details(const host::ShownFailure& failure, std::string_view home) {
  core::Json details = core::Json::object();
  if (failure.command.empty()) {
    details["code"] = report_failure_text(failure.code, home);
  } else {
    details["command"] = report_failure_text(failure.command, home);
  }
  details["message"] = report_failure_text(failure.message, home);
  return details;
}

}  // namespace

std::string report_failure_text(std::string_view text, std::string_view home) {
  const auto sanitized = diagnostics::truncate_diagnostic_value(core::Json(core::sanitize_utf8(text)), 0);
  // The home folder is replaced before the text is split, since its path may contain a space and
  // would then be spread over two words.
  const std::string whole = replaced_home(sanitized.get<std::string>(), home);
  const std::string_view rest(whole);
  std::string out;
  bool secret_next = false;
  std::size_t at = 0;
  while (at < rest.size()) {
    if (is_space(rest[at])) {
      out += rest[at++];
      continue;
    }
    std::size_t end = at;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const auto word = rest.substr(at, end - at);
    out += reduced_word(word, secret_next);
    // The test looks at the original word, not at its replacement. In "Authorization: Bearer abc"
    // the first word makes "Bearer" a secret, and "Bearer", although replaced, still makes "abc"
    // one.
    secret_next = announces_secret(word);
    at = end;
  }
  // Cutting before the redaction could shorten a run to under 24 characters and so keep it from
  // being replaced.
  return core::first_code_points(out, kMaxFailureTextChars);
}

std::vector<EvidenceEvent> shown_failure_events(const std::vector<host::ShownFailure>& failures,
                                                core::SystemTime start, core::SystemTime end,
                                                std::string_view home) {
  std::vector<EvidenceEvent> events;
  for (const auto& failure : failures) {
    if (failure.at < start || failure.at > end) continue;
    const char* name = failure.command.empty() ? "error_shown" : "command_failed";
    events.push_back(EvidenceEvent{EvidenceSource::App, name, core::unix_millis(failure.at),
                                   failure_details(failure, home)});
  }
  return events;
}

}  // namespace quorvil::issue_reports
