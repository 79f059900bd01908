/*
 * Proves where the process runs, that the check root is apart and private, and that the probe in
 * it names this process's parent, then verifies the recovery artifacts against that probe and
 * serializes the verdict. The checks run in that order, so nothing is read from the root until its
 * place and mode have passed. run_recovery_readback gathers the process facts and turns the
 * outcome into an exit status.
 */
#include "selfcheck/reliability/recovery_readback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "selfcheck/reliability/recovery_history.h"
#include "selfcheck/runtime_isolation.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The installed copy the program runs from: <copy>/bin/quorvil, canonical, beside
// <copy>/share/quorvil, outside the checkout.
core::Result<fs::path> installed_copy(const ReadbackProcess& process) {
  const auto refuse = [] { return check_failure("recovery_readback_copy_required"); };
  if (process.executable.filename() != "quorvil" || !canonical_as_given(process.executable)) return refuse();
  // recovery_readback_line dereferences the checkout without testing it, so an absent one has to
  // be refused here.
  if (!process.checkout) return refuse();
  auto copy = locate_copied_app_bundle(process.executable, process.checkout);
  if (!copy) return refuse();
  std::error_code ec;
  // With the error_code overload a failed lookup does not throw; it counts as no directory and is
  // refused.
  if (!fs::is_directory(*copy / "share" / "quorvil", ec)) return refuse();
  return copy;
}

}  // namespace

core::Result<std::string> recovery_readback_line(const fs::path& root, const ReadbackProcess& process) {
  auto copy = installed_copy(process);
  if (!copy) return std::unexpected(copy.error());
  if (core::nested_either_way(root, *copy) || core::nested_either_way(root, *process.checkout)) {
    return check_failure("recovery_readback_root_not_isolated");
  }
  struct stat st {};
  // The mask covers the group and other permission bits: mode 0700 leaves 0 and passes, 0750
  // leaves 050 and is refused. A failed stat gives the same code.
  if (::stat(root.c_str(), &st) != 0 || (st.st_mode & 077) != 0) return check_failure("recovery_readback_root_shared");
  auto probe_bytes = read_private_file(root / feature::kRecoveryProbeFile, kRecoveryFileLimit);
  if (!probe_bytes) return std::unexpected(probe_bytes.error());
  auto probe = parse_recovery_probe_file(*probe_bytes);
  if (!probe) return check_failure("reliability_recovery_probe_invalid");
  if (static_cast<pid_t>(probe->parent_pid) == process.pid ||
      static_cast<pid_t>(probe->parent_pid) != process.parent_pid) {
    return check_failure("recovery_readback_parent_required");
  }
  if (auto verified = verify_recovery_artifacts(root, *probe); !verified) return std::unexpected(verified.error());
  RecoveryReadback readback;
  readback.version = 1;
  readback.parent_pid = probe->parent_pid;
  readback.pid = static_cast<std::uint32_t>(process.pid);
  // These flags can be set together because each failed check above has already returned.
  readback.passed = readback.pcm_verified = readback.transcript_verified = readback.interrupted_saved =
      readback.no_writes = true;
  // The digest covers the bytes as read, not a serialization of the parsed probe.
  readback.probe_sha256 = core::sha256_hex(*probe_bytes);
  return serialize_recovery_readback(readback);
}

int run_recovery_readback(const fs::path& root) {
  std::error_code ec;
  ReadbackProcess process{fs::read_symlink("/proc/self/exe", ec), build_checkout_root(), ::getpid(), ::getppid()};
  if (ec) return 1;
  auto line = recovery_readback_line(root, process);
  if (!line) return 1;
  // fwrite may only fill the stdio buffer, so a failed write can first show at the flush.
  if (std::fwrite(line->data(), 1, line->size(), stdout) != line->size() || std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace quorvil::selfcheck
