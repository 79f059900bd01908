// The runtime self-check's "check" mode: with the program's own resolvers, templates,
// converters and stores, each pointed at the check's root, it proves in turn that the
// installed copy's resources are its own, its prompts and skills render, its Python writes
// the fixture documents with its own modules, a second process of it parses them, ffmpeg
// round-trips a sound, its agent server runs with the guard, and a meeting saves and reloads.
// It stops at the first failure with its code; the report's flags show how far it got.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/runtime_report.h"

namespace quorvil::selfcheck {

inline constexpr std::chrono::seconds kParserWorkerLimit{75};

// Runs `executable` as the parser worker on the root and sets parserFormats from the progress
// it left. A worker that failed gives the code of the format it stopped at; one that ran past
// the limit the child's timeout code; one that passed without its complete record and marker
// "parser_report_failed".
core::Task<core::Status> run_parser_worker_child(const std::filesystem::path& root,
                                                 const std::filesystem::path& executable, RuntimeReport& report,
                                                 std::chrono::nanoseconds limit = kParserWorkerLimit);

// root: the canonical check root; copy: the installed copy; executable: the running program.
core::Task<core::Status> run_runtime_check_body(const std::filesystem::path& root, const std::filesystem::path& copy,
                                                const std::filesystem::path& executable, RuntimeReport& report,
                                                core::Runtime& runtime);

// Runs the body on a run time of its own (two workers) until it ends; "runtime_failed" when
// that run time cannot be made.
core::Status run_runtime_check(const std::filesystem::path& root, const std::filesystem::path& copy,
                               const std::filesystem::path& executable, RuntimeReport& report);

}  // namespace quorvil::selfcheck
