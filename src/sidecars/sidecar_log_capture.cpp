#include "sidecars/sidecar_log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <thread>

#include "core/file_io.h"

namespace quorvil::sidecars {
namespace fs = std::filesystem;
namespace {

struct PumpTarget {
  std::optional<fs::path> log_path;  // none: the output is dropped
  std::string file_prefix;
  std::string events_prefix;
  EventsLogSink events;
};

// A copy of the pipe that the pump owns, so that the child's handle may close its own.
core::Result<core::UniqueFd> pipe_copy(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return core::fail(fmt::format("cannot copy the output pipe: {}", std::strerror(errno)));
  return core::UniqueFd(copy);
}

void write_line(const PumpTarget& target, std::string_view line) {
  if (target.log_path) {
    core::UniqueFd file = core::open_retrying(*target.log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (file.get() >= 0) {
      std::string entry = target.file_prefix;
      entry.append(line);
      entry.push_back('\n');
      (void)core::write_all(file.get(), entry);
    }
  }
  if (target.events) target.events(target.events_prefix + std::string(line));
}

void pump(core::UniqueFd pipe, PumpTarget target) {
  std::string pending;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!target.log_path && !target.events) continue;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      write_line(target, line);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) write_line(target, pending);
}

core::Status start_pump(int fd, PumpTarget target) {
  if (fd < 0) return core::ok();
  auto copy = pipe_copy(fd);
  if (!copy) return std::unexpected(copy.error());
  std::thread(pump, std::move(*copy), std::move(target)).detach();
  return core::ok();
}

}  // namespace

fs::path sidecar_log_path(const fs::path& base) { return base / ".quorvil" / "logs" / "opencode.log"; }

core::Status attach_log_capture(const SidecarConfig& config, const core::ChildProcess& child, EventsLogSink events) {
  fs::path base;
  if (config.working_directory) {
    base = *config.working_directory;
  } else {
    std::error_code ec;
    base = fs::current_path(ec);
    if (ec) {
      drain_output(child);
      return core::fail(ec.message());
    }
  }
  const fs::path log_path = sidecar_log_path(base);
  std::error_code ec;
  fs::create_directories(log_path.parent_path(), ec);
  if (ec) {
    drain_output(child);
    return core::fail(fmt::format("{}: {}", log_path.parent_path().string(), ec.message()));
  }
  // Both pumps are started whatever happens to the first: an undrained pipe would block the child.
  auto out = start_pump(child.stdout_fd(), PumpTarget{log_path, "[stdout] ", "[server-stdout] ", events});
  auto err = start_pump(child.stderr_fd(), PumpTarget{log_path, "[stderr] ", "[server-stderr] ", std::move(events)});
  return out ? err : out;
}

void drain_output(const core::ChildProcess& child) {
  // A pipe that cannot be copied stays with the child's handle, which closes it; the child
  // then gets a broken pipe instead of blocking.
  (void)start_pump(child.stdout_fd(), PumpTarget{});
  (void)start_pump(child.stderr_fd(), PumpTarget{});
}

}  // namespace quorvil::sidecars
