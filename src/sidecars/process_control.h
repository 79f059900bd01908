// Seeing and ending agent server processes: who listens on a port (lsof), whether a process is
// this user's opencode (ps and the process's owner) and whether this program started it, ending
// a process with its children (pkill and kill, SIGKILL after a grace period), and the clean-up
// of an empty agent database. Only processes this program started are ever signalled, whoever
// else listens on a port. The tools are found through PATH and run on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::sidecars {

// The agent server's port when the key file names none.
inline constexpr std::uint16_t kAgentSidecarPort = 4096;
// How long a process has to end after SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kTerminateGrace{3000};

// The distinct pids listening on the TCP port (`lsof -nP -iTCP:<port> -sTCP:LISTEN -t`), in
// ascending order. Every doubtful outcome is an error: "lsof listener inspection reported an
// error", "Invalid lsof listener output", "Invalid lsof listener PID", "lsof listener
// inspection failed"; only status 1 without output means nobody listens.
core::Task<core::Result<std::vector<std::uint32_t>>> list_port_listeners(std::uint16_t port);

// Parses lsof's answer (exit code, standard output, standard error) as above.
core::Result<std::vector<std::uint32_t>> parse_port_listeners(int exit_code, bool signalled, std::string_view out,
                                                              std::string_view err);

// `ps -p <pid> -o comm=` contains "opencode" in any letter case.
core::Task<bool> is_opencode_process(std::uint32_t pid);
// The process exists and belongs to the user this program runs as.
bool owned_by_this_user(std::uint32_t pid);
// Both tests; of such processes the agent client signals only those this program started.
core::Task<bool> is_own_opencode_process(std::uint32_t pid);

// A process that exists and has not ended (a zombie counts as ended).
bool process_alive(std::uint32_t pid);
// This program started the process and has not reaped it (/proc/<pid>/stat), so nobody else can
// own it while it runs: its parent is this program, or the keeper that stands between this
// program and a child that ends with it (core/child_keeper.h).
bool child_of_this_process(std::uint32_t pid);

// `pkill -TERM -P <pid>`, `kill -TERM <pid>`; then up to `grace` for the end, then
// `kill -KILL <pid>`. A process that is gone is a success; one this program did not start is
// never signalled ("process {} was not started by this program"); one that survives the kill
// fails with "kill exited with status {}".
core::Task<core::Status> kill_process_tree(std::uint32_t pid, std::chrono::milliseconds grace = kTerminateGrace);

// Removes a zero-byte opencode.db and its "-wal" and "-shm" companions; logs what it did.
void remove_empty_opencode_db(const std::filesystem::path& path);

// Ends every opencode process listening on the port that is a child of this program (a
// sidecar it started, also one its manager let go); another program's server is never
// signalled, whoever runs it. Logs failures, never fails.
core::Task<void> terminate_port_listeners(std::uint16_t port);

}  // namespace quorvil::sidecars
