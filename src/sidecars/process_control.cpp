/*
 * Inspects processes through lsof, ps and /proc and ends them through pkill and kill.
 * terminate_port_listeners runs the whole path: the pids from lsof are narrowed to this program's
 * children, then to those with the right owner and name, and kill_process_tree ends what is left.
 * kill_process_tree repeats the parent test, so a direct call obeys the same rule. The /proc
 * readers return an empty value for an unreadable entry, which the callers take as ended or not
 * ours. Nothing is kept between calls, so an answer holds only for the moment it was read.
 */
#include "sidecars/process_control.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <fstream>
#include <set>

#include "core/child_keeper.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"

namespace quorvil::sidecars {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kProcessTarget = "quorvil::sidecars::process_control";
// A system tool that takes longer than this is taken as failed.
constexpr std::chrono::milliseconds kToolLimit = 20s;
constexpr std::chrono::milliseconds kEndPoll = 50ms;

core::Task<core::Result<core::ProcessOutput>> run_tool(std::vector<std::string> argv) {
  auto job = [argv = std::move(argv)]() {
    core::SpawnOptions options;
    options.argv = argv;
    return core::run_process(std::move(options), kToolLimit);
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

std::string exit_code_text(const core::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("signal {}", status.signal);
  return std::to_string(status.code);
}

bool valid_utf8(std::string_view text) { return core::sanitize_utf8(text) == text; }

std::optional<std::uint32_t> listener_pid(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // 4294967296 does not fit 32 bits and is refused. So is 0, which kill would read as the caller's
  // whole process group.
  if (ec != std::errc{} || end != piece.data() + piece.size() || value == 0) return std::nullopt;
  return value;
}

// What /proc/<pid>/stat holds after the parenthesised command name: "<state> <ppid> ...".
std::optional<std::string> stat_after_name(std::uint32_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text;
  if (!stat || !std::getline(stat, text)) return std::nullopt;
  // The command name may hold spaces and parentheses, so the last ')' ends it: "12 (a) b) S 1 ..."
  // gives "S 1 ...".
  auto close = text.rfind(')');
  // At least one character must follow ") ", and process_state relies on that when it takes the
  // first one.
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  return text.substr(close + 2);
}

// The parent's pid in /proc/<pid>/stat.
std::optional<std::uint32_t> parent_pid(std::uint32_t pid) {
  auto fields = stat_after_name(pid);
  if (!fields || fields->size() < 3 || (*fields)[1] != ' ') return std::nullopt;
  std::string_view parent = std::string_view(*fields).substr(2);
  parent = parent.substr(0, parent.find(' '));
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(parent.data(), parent.data() + parent.size(), value);
  if (ec != std::errc{} || end != parent.data() + parent.size()) return std::nullopt;
  return value;
}

// /proc/<pid>/comm without its line break.
std::string command_name(std::uint32_t pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  if (!comm || !std::getline(comm, name)) return {};
  return name;
}

// The one-letter state of /proc/<pid>/stat.
std::optional<char> process_state(std::uint32_t pid) {
  auto fields = stat_after_name(pid);
  if (!fields) return std::nullopt;
  return fields->front();
}

}  // namespace

core::Result<std::vector<std::uint32_t>> parse_port_listeners(int exit_code, bool signalled, std::string_view out,
                                                              std::string_view err) {
  // Tested before the exit code, so a warning beside a usable list still gives an error rather
  // than a list that may be incomplete.
  if (!err.empty()) return core::fail("lsof listener inspection reported an error");
  if (!valid_utf8(out)) return core::fail("Invalid lsof listener output");
  if (!signalled && exit_code == 0) {
    std::set<std::uint32_t> pids;
    for (std::string_view rest = out; !rest.empty();) {
      auto end = rest.find('\n');
      std::string_view piece = core::trim(rest.substr(0, end));
      // A last line without a line break has to empty the rest explicitly: npos + 1 wraps to 0,
      // and the loop would read the same text forever.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (piece.empty()) continue;
      auto pid = listener_pid(piece);
      if (!pid) return core::fail("Invalid lsof listener PID");
      pids.insert(*pid);
    }
    return std::vector<std::uint32_t>(pids.begin(), pids.end());
  }
  // lsof also exits with 1 for failures, so empty output and, tested above, empty error output
  // must both confirm that nothing was found.
  if (!signalled && exit_code == 1 && core::trim(out).empty()) return std::vector<std::uint32_t>{};
  return core::fail("lsof listener inspection failed");
}

core::Task<core::Result<std::vector<std::uint32_t>>> list_port_listeners(std::uint16_t port) {
  std::vector<std::string> argv = {"lsof", "-nP", fmt::format("-iTCP:{}", port), "-sTCP:LISTEN", "-t"};
  auto ran = co_await run_tool(std::move(argv));
  const auto output = QV_CO_TRY(std::move(ran));
  co_return parse_port_listeners(output.status.code, output.status.signal != 0, output.out, output.err);
}

core::Task<bool> is_opencode_process(std::uint32_t pid) {
  std::vector<std::string> argv = {"ps", "-p", std::to_string(pid), "-o", "comm="};
  auto ran = co_await run_tool(std::move(argv));
  // The exit status of ps is not consulted: for a pid that is gone it prints no name, and an empty
  // name fails the search below.
  if (!ran) co_return false;
  std::string name(core::trim(core::sanitize_utf8(ran->out)));
  std::ranges::transform(name, name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  co_return name.find("opencode") != std::string::npos;
}

bool owned_by_this_user(std::uint32_t pid) {
  struct stat info{};
  if (::stat(fmt::format("/proc/{}", pid).c_str(), &info) != 0) return false;
  return info.st_uid == ::getuid();
}

core::Task<bool> is_own_opencode_process(std::uint32_t pid) {
  if (!owned_by_this_user(pid)) co_return false;
  const bool opencode = co_await is_opencode_process(pid);
  co_return opencode;
}

bool process_alive(std::uint32_t pid) {
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists under
  // another user, so only ESRCH settles the answer here.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  auto state = process_state(pid);
  // A zombie still answers signal 0 until it is reaped; without this test ended_within would wait
  // out its limit for a child that has already ended.
  return state.has_value() && *state != 'Z' && *state != 'X';
}

bool child_of_this_process(std::uint32_t pid) {
  // Looks at most two levels up. If this program is 100, a process with parent 100 passes, and one
  // with parent 200 passes only if 200 is the keeper and has parent 100.
  const auto parent = parent_pid(pid);
  if (!parent) return false;
  if (*parent == static_cast<std::uint32_t>(::getpid())) return true;
  // A child that ends with the program runs behind its keeper, which is this program's child.
  return parent_pid(*parent) == static_cast<std::uint32_t>(::getpid()) &&
         command_name(*parent) == core::kKeeperName;
}

// True when the process ended within `limit`.
core::Task<bool> ended_within(std::uint32_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    // The process is tested before the deadline, so even a limit of zero gives true for one that
    // has already ended.
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await core::sleep_for(kEndPoll);
  }
  co_return true;
}

core::Task<core::Status> kill_process_tree(std::uint32_t pid, std::chrono::milliseconds grace) {
  // Must precede the parent test, which cannot read the parent of a vanished process and would
  // turn this success into an error.
  if (!process_alive(pid)) co_return core::ok();
  if (!child_of_this_process(pid)) co_return core::fail(fmt::format("process {} was not started by this program", pid));
  const std::string target = std::to_string(pid);
  // The children come first: once their parent has ended they get another parent, and -P no longer
  // finds them.
  std::vector<std::string> pkill = {"pkill", "-TERM", "-P", target};
  // pkill also reports failure when the process has no children, so its result decides nothing.
  auto children = co_await run_tool(std::move(pkill));
  (void)children;
  std::vector<std::string> term_argv = {"kill", "-TERM", target};
  auto term_ran = co_await run_tool(std::move(term_argv));
  const auto term = QV_CO_TRY(std::move(term_ran));
  if (term.status.success()) {
    // SIGTERM is a request: the process has the grace period to end before it is killed.
    const bool ended = co_await ended_within(pid, grace);
    if (ended) co_return core::ok();
  }
  std::vector<std::string> kill_argv = {"kill", "-KILL", target};
  auto kill_ran = co_await run_tool(std::move(kill_argv));
  const auto killed = QV_CO_TRY(std::move(kill_ran));
  // A killed process is gone once the system has taken it down, which is quick.
  const bool gone = co_await ended_within(pid, grace);
  // The process decides, not the status of kill: if it ended just before SIGKILL, kill fails and
  // the answer is still a success.
  if (gone) co_return core::ok();
  co_return core::fail(fmt::format("kill exited with status {}", exit_code_text(killed.status)));
}

void remove_empty_opencode_db(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  // symlink_status does not follow links, so a link under this name is left alone, as is a missing
  // file or a folder.
  if (ec || !fs::is_regular_file(status)) return;
  auto size = fs::file_size(path, ec);
  if (ec || size != 0) return;
  // remove returns false without an error code when the file has vanished meanwhile, hence "not
  // removed". Returning here leaves the companions untouched.
  if (!fs::remove(path, ec) || ec) {
    core::log::warn(kProcessTarget, fmt::format("Failed to remove 0-byte opencode.db {}: {}", path.string(),
                                                ec ? ec.message() : std::string("not removed")));
    return;
  }
  core::log::warn(kProcessTarget, fmt::format("Removed 0-byte opencode.db left by a failed migration: {}", path.string()));
  // The suffix is added to the text, not as a path component: "/d/opencode.db" gives
  // "/d/opencode.db-wal". A companion that does not exist is no error.
  fs::remove(fs::path(path.string() + "-wal"), ec);
  fs::remove(fs::path(path.string() + "-shm"), ec);
}

core::Task<void> terminate_port_listeners(std::uint16_t port) {
  auto listeners = co_await list_port_listeners(port);
  if (!listeners) {
    core::log::error(kProcessTarget, fmt::format("[shutdown] failed to list opencode listeners on port {}: {}", port,
                                                 listeners.error().message));
    co_return;
  }
  for (std::uint32_t pid : *listeners) {
    // Only this program's own child: another program's server on the port is never ended.
    if (!child_of_this_process(pid)) continue;
    const bool ours = co_await is_own_opencode_process(pid);
    if (!ours) continue;
    auto killed = co_await kill_process_tree(pid);
    if (!killed) {
      core::log::error(kProcessTarget,
                       fmt::format("[shutdown] failed to terminate opencode pid {}: {}", pid, killed.error().message));
    }
  }
}

}  // namespace quorvil::sidecars
