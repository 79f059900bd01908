/*
 * Asks one Python runtime after another to import the converter and words the outcome as log
 * lines. It sets the child up much as a conversion does, with the same folder and environment, so
 * that its answer tells something about real runs. The first success ends the search.
 */
#include "vocabulary/markitdown_probe.h"

#include <cstdio>
#include <fmt/format.h>

#include "core/process.h"

namespace quorvil::vocabulary {
namespace fs = std::filesystem;

std::vector<std::string> markitdown_probe_lines(const std::vector<PythonRuntimeCandidate>& candidates,
                                                std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  const auto module_dir = resources_module_dir();
  for (const auto& candidate : candidates) {
    core::SpawnOptions spawn;
    spawn.argv.push_back(candidate.program);
    spawn.argv.insert(spawn.argv.end(), candidate.arguments.begin(), candidate.arguments.end());
    // With -c Python also searches its working directory for modules, so the import finds the
    // package in the folder set below.
    for (const char* argument : {"-B", "-c", "import markitdown; print('ok')"}) spawn.argv.emplace_back(argument);
    if (module_dir) spawn.cwd = *module_dir;
    spawn.env.emplace_back("PYTHONUTF8", "1");
    spawn.new_process_group = true;
    auto output = core::run_process(std::move(spawn), limit);
    // A timeout is not a launch failure: it passes on to the last branch, where the error's own
    // message serves as the detail.
    if (!output && output.error().code != core::kProcessTimedOut) {
      lines.push_back(
          fmt::format("[context-parser] runtime probe launch failed via {}: {}", candidate.label, output.error().message));
      continue;
    }
    if (output && output->status.success()) {
      lines.push_back(fmt::format("[context-parser] python runtime ready via {}", candidate.label));
      // Returning here keeps the closing "no usable" line for the case that no candidate worked,
      // including an empty list.
      return lines;
    }
    const std::string detail = output ? summarize_converter_stderr(output->err) : output.error().message;
    lines.push_back(fmt::format("[context-parser] runtime probe failed via {}: {}", candidate.label, detail));
  }
  lines.emplace_back("[context-parser] no usable python runtime found for markitdown");
  return lines;
}

void probe_markitdown_runtime() {
  for (const auto& line : markitdown_probe_lines(python_runtime_candidates())) {
    std::fprintf(stdout, "%s\n", line.c_str());
  }
  // Standard output is buffered when it goes to a pipe or file, so the lines are pushed out at
  // once.
  std::fflush(stdout);
}

}  // namespace quorvil::vocabulary
