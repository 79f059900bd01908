/*
 * Works out whether a desktop agent app can take a hand-off, and launches it with the package
 * folder and prompt in its link. check_desktop_agent is the one gate: it goes from the configured
 * link to its scheme, from the scheme to the desktop's handler, and from the handler to the
 * expected entry and program. The probe turns its verdict into JSON, while open_in_desktop_agent
 * runs it afresh and launches the entry it has just verified. A launch has two results: the
 * returned status says whether the request was handed over, and the confirmation slot is answered
 * later by the launch callback.
 */
#include "handoff/handoff_destinations.h"

#include <sys/stat.h>

#include "core/net/url.h"
#include "core/process.h"
#include "handoff/slot_answer.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfirmationClosed = "Desktop handoff launch confirmation unavailable";

// The URI grammar wants a letter first; digits, "+", "-" and "." count only after it. The plain
// ASCII ranges keep the answer independent of the locale.
bool is_scheme_character(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of a configured link: a scheme, ":" and a path, with no query and no fragment.
core::Result<std::string> link_scheme(std::string_view link) {
  const auto colon = link.find(':');
  if (colon == 0 || colon == std::string_view::npos) return core::fail("The desktop agent link has no scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_character(link[i], i == 0)) return core::fail("The desktop agent link has an invalid scheme");
  }
  // agent_handoff_url appends "?folder=" to this link as it stands, so a "?" or "#" already in it
  // would push the parameters into the wrong part of the URL.
  if (link.find_first_of("?# \t\r\n") != std::string_view::npos) {
    return core::fail("The desktop agent link carries a query, a fragment or a blank");
  }
  return std::string(link.substr(0, colon));
}

// The entry's program found as the desktop would start it: a regular file with an execute bit.
bool program_is_complete(const std::string& program) {
  // An empty name is refused here; a bare command name is looked up, and an absolute path is used
  // as given.
  if (program.empty()) return false;
  fs::path path = program;
  if (!path.is_absolute()) {
    auto found = core::find_program(program);
    if (!found || !found->is_absolute()) return false;
    path = *found;
  }
  std::error_code error;
  // Resolving links first also proves that the file exists: a dangling link or a missing program
  // ends in the error branch.
  const fs::path canonical = fs::canonical(path, error);
  if (error) return false;
  struct stat info {};
  // 0111 covers the execute bits of owner, group and others, so one of them is enough; it does not
  // ask whether this very user may run the file.
  return ::stat(canonical.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// The deadline is looked at first, so a step that the main thread reaches too late reports the
// timeout and does nothing more. The instant of the deadline itself already counts as late.
core::Status on_main_thread_before(const shell::Shell& shell, Deadline deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return core::fail(std::string(kHandoffTimedOut));
  if (!shell.is_main_thread()) return core::fail(std::string(kHandoffUiUnavailable));
  return core::ok();
}

// The link opened for destination "claude": its configured link, which check_desktop_agent
// found to be a scheme and a path, with "folder" and "q" (the prompt), form-encoded.
std::string agent_handoff_url(const HandoffSettings& settings, const fs::path& folder) {
  return settings.claude_url + "?folder=" + core::net::form_urlencode(folder.string()) +
         "&q=" + core::net::form_urlencode(kHandoffPrompt);
}

}  // namespace

std::expected<platform::SchemeHandler, std::string_view> check_desktop_agent(platform::DesktopApps& apps,
                                                                             const HandoffSettings& settings,
                                                                             std::string_view id) {
  // The order of the checks decides the reason reported. A handler that is not the expected entry
  // gives "differentApp" even if its program is gone; "notInstalled" for a missing program is
  // reached only once the entry matches. "chatgpt" ends in an error on each path, even with a
  // handler present.
  if (id != "chatgpt" && id != "claude") return std::unexpected(kDifferentApp);
  const auto scheme = link_scheme(id == "claude" ? settings.claude_url : settings.chatgpt_url);
  if (!scheme) return std::unexpected(kDifferentApp);
  auto handler = apps.default_for_scheme(*scheme);
  if (!handler) return std::unexpected(kNotInstalled);
  if (handler->entry_id.empty() || id != "claude") return std::unexpected(kDifferentApp);
  // Without a configured claude_app_id nothing can match, so the destination stays unavailable.
  if (!settings.claude_app_id || handler->entry_id != *settings.claude_app_id) return std::unexpected(kDifferentApp);
  if (!program_is_complete(handler->program)) return std::unexpected(kNotInstalled);
  return std::move(*handler);
}

core::Result<core::Json> probe_handoff_destinations(const shell::Shell& shell, Deadline deadline,
                                                    platform::DesktopApps& apps, const HandoffSettings& settings) {
  QV_TRY(on_main_thread_before(shell, deadline));
  core::Json list = core::Json::array();
  for (std::string_view id : {"chatgpt", "claude"}) {
    const auto checked = check_desktop_agent(apps, settings, id);
    core::Json status = core::Json::object();
    status["id"] = id;
    status["available"] = checked.has_value();
    // A null reason goes with "available" true; otherwise it is one of the two reason constants.
    status["reason"] = checked ? core::Json(nullptr) : core::Json(checked.error());
    list.push_back(std::move(status));
  }
  return list;
}

core::Status open_in_desktop_agent(const shell::Shell& shell, Deadline deadline, platform::DesktopApps& apps,
                                   const HandoffSettings& settings, std::string_view id, const fs::path& folder,
                                   std::shared_ptr<core::CompletionSlot<bool>> confirmation) {
  QV_TRY(on_main_thread_before(shell, deadline));
  const auto handler = check_desktop_agent(apps, settings, id);
  if (!handler) return core::fail(std::string(kAgentNotAvailable));
  const auto url = agent_handoff_url(settings, folder);
  // Shared, because the callback may run after this function has returned and both the callback
  // and the failure branch below answer through it.
  auto answer = std::make_shared<SlotAnswer<bool>>(std::move(confirmation), kConfirmationClosed);
  auto opened = apps.open_url(handler->entry_id, url, [answer](core::Status launched) {
    if (launched) {
      answer->answer(true);
    } else {
      answer->answer(core::fail(std::string(kAgentCouldNotOpen)));
    }
  });
  if (!opened) {
    // The slot is answered as well as the status returned, so whoever waits on the confirmation
    // gets the failure too and need not sit out the deadline.
    answer->answer(core::fail(std::string(kAgentCouldNotOpen)));
    return core::fail(std::string(kAgentCouldNotOpen));
  }
  return core::ok();
}

}  // namespace quorvil::handoff
