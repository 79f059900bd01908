// The five documents the native import case imports and what proves that nobody replaced or
// changed them while the check ran: the generator the copy's Python runs to write them, the
// interpreter it runs with, the snapshot of each document's size and digest, and its re-check.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/native_import_selection.h"
#include "selfcheck/owned_child.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kNativeRuntimeFile = "native-fixture-runtime.json";
inline constexpr std::string_view kNativeSnapshotFile = "native-input-snapshot.json";
inline constexpr std::uint64_t kNativeInputLimit = 4 * 1024 * 1024 - 1;
inline constexpr std::uint64_t kNativeSnapshotLimit = 32768;

// One input of the snapshot: its file name, size and digest.
struct NativeInputEntry {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;

  bool operator==(const NativeInputEntry&) const = default;
  static constexpr auto fields() {
    using R = NativeInputEntry;
    return core::record<R>("NativeInputEntry", core::field("name", &R::name), core::field("bytes", &R::bytes),
                           core::field("sha256", &R::sha256));
  }
};

// The size and digest of one input: a regular file at its canonical path, of 1 to 4,194,303
// bytes, read whole.
core::Result<NativeInputEntry> hash_fixture_input(const std::filesystem::path& path);
// Hashes the five inputs and puts "native-input-snapshot.json" in place, pretty-printed.
core::Status write_input_snapshot(const std::filesystem::path& root);
// Whether the five inputs still have the stored sizes and digests; a broken snapshot is a code.
core::Result<bool> verify_input_snapshot(const std::filesystem::path& root);

// The interpreter the generator runs with. This build's copy carries no Python of its own: the
// executable must lie in an installed copy, and the copy runs with the distribution's
// /usr/bin/python3, which must resolve under /usr.
core::Result<std::filesystem::path> resolve_contained_python(const std::filesystem::path& executable);

// The generator's program text, with the words of native_fixture_words.h: run as
// `python -I -B -c <text> <root> <converter folder>`.
std::string native_fixture_generator();

// A fixture child under its time limit, its group killed and gone whatever happens. Codes:
// "native_child_spawn_failed", "native_child_pid_missing", "native_child_timeout",
// "native_child_failed", "native_child_cleanup_failed".
core::Task<core::Status> run_fixture_child(OwnedCommand command, std::chrono::nanoseconds timeout);

}  // namespace quorvil::selfcheck::recording
