#include "support/process_state.h"

#include <fstream>
#include <iterator>
#include <string>

#include "support/wait.h"

namespace quorvil::testing {

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ...": the name may hold any character, the state follows its last ')'.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}

bool wait_stopped(pid_t pid) {
  return wait_until([&] { return process_state(pid) == 'T'; });
}

}  // namespace quorvil::testing
