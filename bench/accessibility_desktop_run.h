// A benchmark that measures inside a private accessibility desktop: the benchmark runs this
// program again there, with `kInsideAccessibilityDesktop` set, for its one benchmark only, and
// passes the inner run's report on.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/accessibility_desktop.h"

namespace quorvil::bench {

inline constexpr const char* kInsideAccessibilityDesktop = "QUORVIL_ACCESSIBILITY_DESKTOP_RUN";

// Whether this run is the inner one.
inline bool inside_accessibility_desktop() { return std::getenv(kInsideAccessibilityDesktop) != nullptr; }

// Runs the benchmark `name` again inside the desktop, once per iteration of `state`; with
// `window_manager`, openbox manages the desktop's windows.
inline void run_in_accessibility_desktop(benchmark::State& state, const std::string& name,
                                         bool window_manager = false) {
  if (!testing::accessibility_desktop_available()) return state.SkipWithError("no accessibility bus launcher");
  for (auto _ : state) {
    core::SpawnOptions inside;
    inside.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--benchmark_filter=" + name};
    inside.env = {{kInsideAccessibilityDesktop, "1"}};
    auto run = testing::run_in_accessibility_desktop(std::move(inside), std::chrono::minutes(3), window_manager);
    if (!run) return state.SkipWithError(run.error().message.c_str());
    if (!run->status.success()) return state.SkipWithError(run->err.c_str());
    std::fputs(run->out.c_str(), stdout);
    if (run->out.find("ERROR OCCURRED") != std::string::npos) return state.SkipWithError("the inner run failed");
  }
}

}  // namespace quorvil::bench
