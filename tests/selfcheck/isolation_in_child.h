// An isolation replaces the environment of the process it runs in, so the tests run it in a
// child of their own and read what the child saw.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/error.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvil::selfcheck {

// Runs `inherit` (the variables the child starts with) and then `isolate` in a child, which
// writes to `report` "ok" or the isolation's error, its environment a variable a line, and
// "cwd=" with its working folder; answers that report.
inline std::string isolate_in_child(const std::function<void()>& inherit, const std::function<core::Status()>& isolate,
                                    const std::filesystem::path& report) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    inherit();
    auto isolated = isolate();
    std::ofstream out(report);
    out << (isolated ? "ok" : isolated.error().message) << '\n';
    for (char** entry = environ; entry && *entry; ++entry) out << *entry << '\n';
    out << "cwd=" << std::filesystem::current_path().native() << '\n';
    out.close();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return testing::read_file(report);
}

}  // namespace quorvil::selfcheck
