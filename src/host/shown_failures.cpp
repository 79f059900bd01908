#include "host/shown_failures.h"

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/json.h"
#include "core/text.h"

namespace quorvil::host {
namespace {

// The process's failures, oldest first, under their lock.
std::mutex g_shown_mutex;
std::deque<ShownFailure> g_shown;

// Invalid bytes would make the text unwritable as JSON later: they are replaced here.
std::string kept_text(std::string_view text) {
  return core::first_code_points(core::sanitize_utf8(text), kMaxShownFailureChars);
}

void keep(ShownFailure failure) {
  std::lock_guard lock(g_shown_mutex);
  // A failure that comes again (a command the page calls on a timer, say) is kept once, at its
  // latest moment, so that it cannot push the others out.
  std::erase_if(g_shown, [&](const ShownFailure& earlier) {
    return earlier.command == failure.command && earlier.code == failure.code && earlier.message == failure.message;
  });
  g_shown.push_back(std::move(failure));
  while (g_shown.size() > kMaxShownFailures) g_shown.pop_front();
}

}  // namespace

void record_failed_command(std::string_view command, std::string_view error_json) {
  std::string message(error_json);
  auto value = core::Json::parse(error_json, nullptr, false);
  if (value.is_string()) message = value.get<std::string>();
  keep(ShownFailure{kept_text(command), {}, kept_text(message), core::now_utc()});
}

void record_error_event(std::string_view code, std::string_view message) {
  keep(ShownFailure{{}, kept_text(code), kept_text(message), core::now_utc()});
}

std::vector<ShownFailure> shown_failures() {
  std::lock_guard lock(g_shown_mutex);
  return {g_shown.begin(), g_shown.end()};
}

void forget_shown_failures() {
  std::lock_guard lock(g_shown_mutex);
  g_shown.clear();
}

}  // namespace quorvil::host
