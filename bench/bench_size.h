// How big a benchmark runs: in full for a measurement (`make bench`), or the smallest size that
// still takes every step once for the tests' smoke run of each benchmark program
// (QUORVIL_BENCH_SMOKE set, see bench/CMakeLists.txt), so that a broken benchmark fails the
// tests without the tests paying for a measurement.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace quorvil::bench {

inline bool smoke_run() {
  static const bool smoke = std::getenv("QUORVIL_BENCH_SMOKE") != nullptr;
  return smoke;
}

// `full` for a measurement, `smoke` for the smoke run.
template <class T>
T sized(T full, T smoke) {
  return smoke_run() ? smoke : full;
}

inline benchmark::IterationCount iterations(benchmark::IterationCount full) { return smoke_run() ? 1 : full; }
inline int repetitions(int full) { return smoke_run() ? 1 : full; }

}  // namespace quorvil::bench
