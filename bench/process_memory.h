// The memory this process holds resident now, in MiB.
#pragma once

#include <fstream>
#include <string>

namespace quorvil::bench {

inline double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace quorvil::bench
