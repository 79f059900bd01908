// The X clipboard held by xclip with one target, as a file manager's copy or a text editor's
// holds it, until the returned process ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::testing {

// xclip takes the selection only after it has started, so this waits until the clipboard
// serves `content` as `target`; `dir` keeps the content's file.
inline std::optional<core::ChildProcess> hold_clipboard(const XServer& x, const std::filesystem::path& dir,
                                                        const std::string& target, const std::string& content) {
  const auto file = dir / "clipboard-content";
  write_file(file, content);
  core::SpawnOptions options;
  // xclip in the foreground tells of every request it serves: that goes nowhere.
  options.argv = {"/bin/sh", "-c", "exec xclip -selection clipboard -t \"$1\" -quiet \"$2\" > /dev/null", "sh", target,
                  file.string()};
  options.env = {{"DISPLAY", x.display()}};
  auto owner = core::ChildProcess::spawn(options);
  EXPECT_TRUE(owner) << owner.error().message;
  if (!owner) return std::nullopt;
  const bool served = wait_until([&] {
    core::SpawnOptions read;
    read.argv = {"xclip", "-selection", "clipboard", "-t", target, "-o"};
    read.env = options.env;
    read.pipe_stdout = read.pipe_stderr = true;
    auto answer = core::run_process(read, std::chrono::seconds(5));
    return answer && answer->status.success() && answer->out == content;
  });
  EXPECT_TRUE(served) << "xclip did not take the clipboard";
  if (!served) return std::nullopt;
  return std::move(*owner);
}

}  // namespace quorvil::testing
