/*
 * Works out when a process started by adding its start ticks, counted from boot, to the boot time
 * in seconds. start_of() gathers the three numbers from the proc folder and the system; the two
 * public functions give the same moment in different forms. A missing or unreadable piece yields
 * no value.
 */
#include "platform/processes/launch_stamp.h"

#include <unistd.h>

#include <bit>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quorvil::platform {
namespace {

std::string read_all(const std::filesystem::path& file) {
  // A file that cannot be opened reads as empty text, which the parsers below turn into nullopt.
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole text must be digits: "", "-1" and "12x" all give none.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Field 22 of stat, the twentieth after the command name in parentheses (which may hold
// spaces and parentheses of its own).
std::optional<std::uint64_t> start_ticks(const std::string& stat) {
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The first field after the parenthesis is number 3, so i = 0 reads field 3 and i = 19 reads
  // field 22.
  for (int i = 0; i < 20; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return number(field);
}

std::optional<std::uint64_t> boot_time(const std::filesystem::path& proc_root) {
  std::istringstream lines(read_all(proc_root / "stat"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("btime ")) return number(std::string_view(line).substr(6));
  }
  return std::nullopt;
}

struct StartTicks {
  std::uint64_t boot = 0;
  std::uint64_t ticks = 0;
  long per_second = 0;
};

std::optional<StartTicks> start_of(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return std::nullopt;
  auto ticks = start_ticks(read_all(proc_root / std::to_string(pid) / "stat"));
  // The system's /proc/stat is long to make (a line for each processor): its boot time, which
  // never changes, is read once.
  static const auto system_boot = boot_time("/proc");
  auto boot = proc_root == "/proc" ? system_boot : boot_time(proc_root);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  // sysconf answers -1 on failure; refusing that here keeps the divisions below from a zero or
  // negative divisor.
  if (!ticks || !boot || per_second <= 0) return std::nullopt;
  return StartTicks{*boot, *ticks, per_second};
}

}  // namespace

std::optional<std::uint64_t> process_launch_stamp(int pid, const std::filesystem::path& proc_root) {
  auto start = start_of(pid, proc_root);
  if (!start) return std::nullopt;
  const double seconds = static_cast<double>(start->boot) +
                         static_cast<double>(start->ticks) / static_cast<double>(start->per_second);
  // The stamp is the bit pattern of the double, not a count of seconds: boot 1000 with 250 ticks
  // at 100 per second gives the bits of 1002.5.
  return std::bit_cast<std::uint64_t>(seconds);
}

std::optional<ProcessStart> process_start(int pid, const std::filesystem::path& proc_root) {
  auto start = start_of(pid, proc_root);
  if (!start) return std::nullopt;
  const auto per_second = static_cast<std::uint64_t>(start->per_second);
  // Whole seconds, then the rest in microseconds: the same numbers give 1002 and 50 * 1000000 /
  // 100 = 500000. Dividing before multiplying would lose the fraction.
  return ProcessStart{start->boot + start->ticks / per_second, (start->ticks % per_second) * 1'000'000 / per_second};
}

}  // namespace quorvil::platform
