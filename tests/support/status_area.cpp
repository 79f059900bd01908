/*
 * Starts a private session bus, then the fake status area on it, and returns once that host has
 * recorded that it is ready. The bus's address, read from its output, links the steps: it is set
 * in this process's environment and handed to the host. If a step fails, the partly built object
 * is destroyed, which ends whatever was already running.
 */
#include "support/status_area.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

// The first line the bus prints: its address.
core::Result<std::string> read_address(const core::ChildProcess& bus) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + 20s;
  // The address may arrive in pieces, so reading goes on until a newline. Polling for 200 ms at a
  // time lets the 20 s limit be noticed while the bus is silent; end of output stops the loop
  // early.
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd pfd{bus.stdout_fd(), POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(bus.stdout_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.find('\n') == std::string::npos) return core::fail("dbus-daemon did not print its address");
  return text.substr(0, text.find('\n'));
}

bool says_ready(const std::filesystem::path& record) {
  std::ifstream in(record);
  // Parsing without exceptions turns a missing or half-written record into a value that is no
  // array, so the caller simply polls again.
  const auto events = nlohmann::json::parse(in, nullptr, false);
  if (!events.is_array()) return false;
  for (const auto& event : events) {
    if (event.value("event", "") == "ready") return true;
  }
  return false;
}

}  // namespace

core::Result<std::unique_ptr<StatusArea>> StatusArea::start(const std::filesystem::path& folder) {
  std::unique_ptr<StatusArea> area(new StatusArea());
  // The bus's socket in `folder`, not the system's temporary folder: the bus ends with the
  // process, killed, and leaves its socket where it listened.
  auto bus = core::ChildProcess::spawn({.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                                 "--address=unix:dir=" + folder.string()},
                                        .pipe_stdout = true,
                                        .new_process_group = true,
                                        .null_stdio = true,
                                        .end_with_parent = true});
  if (!bus) return std::unexpected(bus.error());
  area->m_bus.emplace(std::move(*bus));
  // The host cannot be started before this, as it needs the address to find the bus.
  const auto address = read_address(*area->m_bus);
  if (!address) return std::unexpected(address.error());
  area->m_env.set("DBUS_SESSION_BUS_ADDRESS", *address);

  area->m_record = folder / "status-area.json";
  auto host = core::ChildProcess::spawn(
      {.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/status_notifier_host.py", "--record",
                area->m_record.string()},
       .env = {{"DBUS_SESSION_BUS_ADDRESS", *address}},
       .new_process_group = true,
       .null_stdio = true,
       .end_with_parent = true});
  if (!host) return std::unexpected(host.error());
  area->m_host.emplace(std::move(*host));
  if (!wait_until([&] { return says_ready(area->m_record); }, 30s)) {
    return core::fail("the status area did not start");
  }
  return area;
}

StatusArea::~StatusArea() {
  // The host goes first, while the bus it is connected to still runs; either may be absent after a
  // failed start.
  if (m_host) (void)m_host->terminate(2000ms);
  if (m_bus) (void)m_bus->terminate(2000ms);
}

}  // namespace quorvil::testing
