// A shell script run as an owned child of a self-check, in a given working folder.
#pragma once

#include <filesystem>
#include <string>

#include "selfcheck/owned_child.h"

namespace quorvil::testing {

inline selfcheck::OwnedCommand shell_command(const std::filesystem::path& cwd, const std::string& script) {
  auto command = selfcheck::owned_command("/bin/sh", cwd);
  command.spawn.argv.push_back("-c");
  command.spawn.argv.push_back(script);
  return command;
}

}  // namespace quorvil::testing
