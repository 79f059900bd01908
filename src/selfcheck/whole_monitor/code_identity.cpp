#include "selfcheck/whole_monitor/code_identity.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <fstream>
#include <sstream>

#include "core/path_components.h"
#include "core/sha256.h"
#include "platform/processes/launch_stamp.h"
#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/fixture_files.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

fs::path proc_entry(pid_t pid, const char* name) { return fs::path("/proc") / std::to_string(pid) / name; }

std::optional<std::string> link_text(const fs::path& link) {
  std::array<char, 4096> buffer{};
  const auto n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The real and effective uid from the "Uid:" line of /proc/<pid>/status.
std::optional<std::array<std::uint32_t, 2>> process_uids(pid_t pid) {
  std::ifstream lines(proc_entry(pid, "status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    std::array<std::uint32_t, 2> uids{};
    if (fields >> uids[0] >> uids[1]) return uids;
    return std::nullopt;
  }
  return std::nullopt;
}

// The SHA-256 of what `pid` runs, read through its /proc link (also when the path moved on).
std::optional<std::string> running_digest(pid_t pid) {
  auto read = core::sha256_of_file(proc_entry(pid, "exe"), kFixtureExecutableLimit);
  if (!read || read->size == 0) return std::nullopt;
  return read->digest.hex();
}

}  // namespace

core::Result<ProcessSnapshot> snapshot_process(pid_t pid, const std::filesystem::path& executable) {
  if (pid < 1) return check_failure(kSceneOwnerInvalid);
  const auto named = link_text(proc_entry(pid, "exe"));
  if (!named || *named != executable.native()) return check_failure(kSceneOwnerInvalid);
  const auto uids = process_uids(pid);
  if (!uids || (*uids)[0] != ::getuid() || (*uids)[1] != ::geteuid()) return check_failure(kSceneOwnerInvalid);
  const auto start = platform::process_start(pid);
  if (!start || start->seconds == 0 || start->micros >= 1'000'000) return check_failure(kSceneOwnerInvalid);
  return ProcessSnapshot{(*uids)[1], start->seconds, start->micros};
}

core::Result<CodeIdentity> code_identity(pid_t pid, const std::filesystem::path& executable) {
  if (pid < 1) return check_failure(kSceneOwnerInvalid);
  const auto first = QV_TRY(snapshot_process(pid, executable));
  if (!core::canonical_as_given(executable)) return check_failure(kSceneOwnerInvalid);
  const auto running = running_digest(pid);
  const auto file = read_owned_fixture_file(executable, kFixtureExecutableLimit);
  if (!running || !file || core::sha256_hex(*file) != *running) return check_failure(kSceneOwnerInvalid);
  const auto second = QV_TRY(snapshot_process(pid, executable));
  if (second != first) return check_failure(kSceneOwnerInvalid);
  return CodeIdentity{*running, first.start_seconds, first.start_micros, first.uid};
}

}  // namespace quorvil::selfcheck
