#include "selfcheck/owned_child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/processes/pidfd.h"

namespace quorvil::selfcheck {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// The moment `limit` from now, or none when that is past the clock's end.
std::optional<Clock::time_point> deadline_after(std::chrono::nanoseconds limit) {
  const auto now = Clock::now();
  if (limit > Clock::time_point::max() - now) return std::nullopt;
  return now + std::chrono::duration_cast<Clock::duration>(limit);
}

}  // namespace

OwnedCommand owned_command(const std::string& program, const std::filesystem::path& working_dir) {
  OwnedCommand command;
  command.spawn.argv.push_back(program);
  command.spawn.cwd = working_dir;
  command.spawn.null_stdio = true;
  command.spawn.new_process_group = true;
  return command;
}

OwnedCommand& add_four_args(OwnedCommand& command, std::string a, std::string b, std::string c, std::string d) {
  for (auto* arg : {&a, &b, &c, &d}) command.spawn.argv.push_back(std::move(*arg));
  return command;
}

OwnedCommand& add_five_args(OwnedCommand& command, std::string a, std::string b, std::string c, std::string d,
                            std::string e) {
  add_four_args(command, std::move(a), std::move(b), std::move(c), std::move(d));
  command.spawn.argv.push_back(std::move(e));
  return command;
}

void set_env_owned(OwnedCommand& command, std::string name, std::string value) {
  command.spawn.env.emplace_back(std::move(name), std::move(value));
}

core::Result<OwnedChild> OwnedChild::start(const OwnedCommand& command) {
  auto child = core::ChildProcess::spawn(command.spawn);
  if (!child) return std::unexpected(child.error());
  core::UniqueFd watch(platform::open_pidfd(child->pid()));
  if (watch.get() < 0) return core::fail("cannot watch the child's end");
  return OwnedChild(std::move(*child), std::move(watch));
}

core::Task<bool> OwnedChild::wait_for_exit(Clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = Clock::now() + limit;
  auto executor = co_await asio::this_coro::executor;
  while (true) {
    auto ended = m_child.check_exit();
    if (!ended) co_return false;
    if (*ended) co_return true;
    const auto now = Clock::now();
    if (now >= deadline) co_return false;
    asio::posix::stream_descriptor watch(executor, ::fcntl(m_exit_watch.get(), F_DUPFD_CLOEXEC, 0));
    asio::steady_timer timer(executor, deadline - now);
    auto exit_seen = watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
    auto race = std::move(exit_seen) || timer.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto first = co_await std::move(race);
    // A group's last threads may still be ending when the watch fires: look again shortly.
    if (first.index() == 0) {
      auto again = m_child.check_exit();
      if (again && !*again) {
        asio::steady_timer pause(executor, std::chrono::milliseconds(1));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
  }
}

core::Task<std::optional<std::string_view>> run_owned_child(OwnedCommand command, std::chrono::nanoseconds limit) {
  auto child = OwnedChild::start(command);
  if (!child) co_return kOwnedChildSpawnFailed;
  const auto deadline = deadline_after(limit);
  const auto wait = deadline ? *deadline - Clock::now() : Clock::duration::max() / 2;
  const bool exited = co_await child->wait_for_exit(wait);
  if (exited) {
    const auto status = child->process().try_wait();
    if (status && status->success()) co_return std::nullopt;
    co_return kOwnedChildFailed;
  }
  const bool reaped = co_await kill_owned_child(*child);
  co_return reaped ? kOwnedChildTimeout : kOwnedChildCleanupFailed;
}

core::Task<bool> kill_owned_child(OwnedChild& child) {
  if (!child.process().try_wait()) {
    ::kill(-child.pid(), SIGKILL);
    ::kill(child.pid(), SIGKILL);
  }
  const bool reaped = co_await child.wait_for_exit(kOwnedChildReapLimit);
  co_return reaped;
}

}  // namespace quorvil::selfcheck
