// The skill catalogue and edit plans: `load_skills` over a folder of 200 skills (aim: 20 ms),
// and `apply_edit_plan` of 100 replacements on a 10 MB text, with its backup and its atomic
// replacement (aim: 200 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_size.h"
#include "todos/edit_plan.h"
#include "todos/skill_catalogue.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

// Times skill loading and edit plans on files made in a temporary folder that SkillScratch creates
// and deletes again. Both benchmarks prepare their input through write; loading reads the same
// files each time, whereas the edit plan changes its file, so that one is restored with the timer
// paused.
class SkillScratch {
 public:
  SkillScratch() {
    // mkdtemp replaces the six X characters inside this string, so the path is taken from it only
    // after the call.
    std::string pattern = (fs::temp_directory_path() / "quorvil-skills-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~SkillScratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void BM_LoadSkills(benchmark::State& state) {
  SkillScratch scratch;
  const int folders = bench::sized(200, 3);
  for (int i = 0; i < folders; ++i) {
    write(scratch.path() / fmt::format("skill-{:03}", i) / "SKILL.md",
          fmt::format("---\nname: Skill {0}\ndescription: Works on documents of kind {0}\n---\n# Skill {0}\n\n"
                      "task_type: {1}\nrequires: python-docx, openpyxl\n\n{2}",
                      i, i % 2 == 0 ? "docx, code" : "pptx", std::string(2000, 'x')));
  }
  for (auto _ : state) {
    // A new manager for each iteration, so no skills are carried over from the previous load.
    todos::SkillManager manager;
    auto loaded = manager.load_skills(scratch.path());
    if (!loaded || *loaded != static_cast<std::size_t>(folders)) {
      state.SkipWithError("the skills were not all loaded");
      break;
    }
    benchmark::DoNotOptimize(manager.skills().size());
  }
}
BENCHMARK(BM_LoadSkills)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_ApplyEditPlan(benchmark::State& state) {
  SkillScratch scratch;
  const fs::path backups = scratch.path() / "backups";
  ::setenv("QUORVIL_BACKUP_DIR", backups.c_str(), 1);
  const int replacements = bench::sized(100, 3);
  const std::size_t size = bench::sized<std::size_t>(10 * 1024 * 1024, 64 * 1024);
  // Lines of filler with one marker per replacement spread through the text.
  std::string text;
  // Filler stops short of the last target and a 13-character marker follows, so 64 spare bytes are
  // enough to avoid a reallocation.
  text.reserve(size + 64);
  const std::string line = "The quarterly report lists every open item with its owner and date.\n";
  const std::size_t step = size / static_cast<std::size_t>(replacements);
  for (int i = 0; i < replacements; ++i) {
    // Marker i lands close to this offset: with 100 replacements the step is 104,857 bytes, and
    // the first marker begins just before that.
    const std::size_t end = step * static_cast<std::size_t>(i + 1);
    while (text.size() + line.size() < end) text += line;
    text += fmt::format("[marker {:03}]\n", i);
  }
  const fs::path file = scratch.path() / "report.txt";
  std::vector<todos::EditOperation> operations;
  for (int i = 0; i < replacements; ++i) {
    // The padded number and closing bracket make each search text match exactly one marker.
    operations.push_back({"replace_text", fmt::format("[marker {:03}]", i), fmt::format("[item {:03} done]", i)});
  }
  const std::vector<todos::EditTarget> targets{{file.string(), operations}};
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(backups, ec);
    // The previous iteration replaced the markers, so the original text must be back before the
    // plan can find them again.
    write(file, text);
    state.ResumeTiming();
    auto written = todos::apply_edit_plan(targets, {file.string()});
    if (!written) {
      state.SkipWithError(written.error().message().c_str());
      break;
    }
  }
  ::unsetenv("QUORVIL_BACKUP_DIR");
}
BENCHMARK(BM_ApplyEditPlan)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
