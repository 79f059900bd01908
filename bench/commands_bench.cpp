// The command bridge's per-request costs: dispatching a small synchronous command from
// request to answer, and matching a name, which must not allocate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/program_command_table.h"
#include "commands/command_request.h"
#include "commands/command_table.h"
#include "commands/dispatch.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// The replacements are kept out of line: inlined, an optimised GCC 12 build sees free() take
// what operator new gave (or operator delete what malloc gave) and warns of a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The no-throw form is replaced too, so that what the library's sorting takes with it is
// given back to the same allocator.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quorvil::commands {
namespace {

void BM_DispatchGreet(benchmark::State& state) {
  CommandReply last;
  Responder responder = [&last](const ReplyTarget&, CommandReply reply) { last = std::move(reply); };
  const core::Json payload{{"name", "Ada"}};
  CallerRef caller{"main", "main", true, {}};
  std::uint32_t id = 0;
  for (auto _ : state) {
    auto request = make_request(caller, "greet", payload, id, id + 1, responder);
    id += 2;
    bool known = dispatch_invoke_command(app::command_table(), std::move(request));
    benchmark::DoNotOptimize(known);
  }
  if (!last.ok) state.SkipWithError("greet did not resolve");
}
BENCHMARK(BM_DispatchGreet);

void BM_MatchName(benchmark::State& state) {
  const auto& table = app::command_table();
  // The shortest and longest names, the last name of the busiest length, and two unknown
  // names (wrong case; a length no command has).
  const std::vector<std::string> names = {"greet", "standalone_settings_recovery_fixture",
                                          std::string(table.entries()[0].name), "Greet", "get_tod"};
  std::string busiest;
  for (const auto& entry : table.entries()) {
    if (entry.name.size() == 19) busiest = entry.name;
  }
  std::vector<std::string> all = names;
  all.push_back(busiest);
  long before = g_allocations.load();
  for (auto _ : state) {
    for (const auto& name : all) benchmark::DoNotOptimize(table.find(name));
  }
  long allocations = g_allocations.load() - before;
  state.SetItemsProcessed(state.iterations() * static_cast<long>(all.size()));
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("matching a name allocated");
}
BENCHMARK(BM_MatchName);

void BM_MatchBusiestLengthLastName(benchmark::State& state) {
  const auto& table = app::command_table();
  std::string busiest;
  for (const auto& entry : table.entries()) {
    if (entry.name.size() == 19) busiest = entry.name;
  }
  for (auto _ : state) benchmark::DoNotOptimize(table.find(busiest));
}
BENCHMARK(BM_MatchBusiestLengthLastName);

}  // namespace
}  // namespace quorvil::commands
