// Who runs the fixture scene: the process of the fixture executable, bound to the file by the
// SHA-256 of the bytes it runs (read through /proc/<pid>/exe) being that of the file at its
// path, run by this user and started when it was first seen. Weaker than a code signature: it
// proves the same bytes, process and user, and names no signer. Every refusal is
// "whole_monitor_scene_owner_invalid".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace quorvil::selfcheck {

struct ProcessSnapshot {
  std::uint32_t uid = 0;
  std::uint64_t start_seconds = 0;
  std::uint64_t start_micros = 0;
  bool operator==(const ProcessSnapshot&) const = default;
};

struct CodeIdentity {
  // 64 lower-case hexadecimal digits.
  std::string code_digest;
  std::uint64_t start_seconds = 0;
  std::uint64_t start_micros = 0;
  std::uint32_t uid = 0;
  bool operator==(const CodeIdentity&) const = default;
};

// /proc/<pid>/exe names `executable` byte for byte (a replaced file's " (deleted)" does not),
// its real and effective uid are this process's, and its start time is known.
core::Result<ProcessSnapshot> snapshot_process(pid_t pid, const std::filesystem::path& executable);

// The snapshot, the digests of what runs and of the file (at most 32 MiB each, equal), and a
// second snapshot equal to the first.
core::Result<CodeIdentity> code_identity(pid_t pid, const std::filesystem::path& executable);

}  // namespace quorvil::selfcheck
