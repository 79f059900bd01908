// Programs the sound-server tests start as a meeting app would be: a tool copied under the
// app's executable name, started with its output dropped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

namespace quorvil::testing {

// The tool `program` copied as `name` into a folder of its own below `dir`.
inline std::string copy_program_as(const std::filesystem::path& dir, const std::string& program,
                                   const std::string& name) {
  auto from = core::find_program(program);
  EXPECT_TRUE(from) << program;
  auto folder = dir / (program + "-as-" + name);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(*from, folder / name);
  return (folder / name).string();
}

// `argv` started with its standard streams on /dev/null and `env` added.
inline core::ChildProcess start_quiet(const std::vector<std::string>& argv,
                                      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  auto child = core::ChildProcess::spawn({.argv = argv, .env = std::move(env), .null_stdio = true});
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

}  // namespace quorvil::testing
