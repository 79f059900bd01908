// A private D-Bus session whose status area shows StatusNotifierItem icons: a session bus of
// its own and the fake desktop status area (tests/peers/status_notifier_host.py) on it, for a
// test process that enters incognito mode. Start it before the first use of the session bus,
// from a thread that lives as long as the process: both end with the process, also when a
// test keeps this to its end.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/process.h"
#include "support/scoped_env.h"

namespace quorvil::testing {

class StatusArea {
 public:
  // The bus's address goes to DBUS_SESSION_BUS_ADDRESS for as long as this lives; the bus's
  // socket and the status area's record (its JSON list of events) are made in `folder`.
  static core::Result<std::unique_ptr<StatusArea>> start(const std::filesystem::path& folder);
  ~StatusArea();

  const std::filesystem::path& record() const { return m_record; }

 private:
  StatusArea() = default;
  std::filesystem::path m_record;
  std::optional<core::ChildProcess> m_bus;
  std::optional<core::ChildProcess> m_host;
  ScopedEnv m_env;
};

}  // namespace quorvil::testing
