// The template commands run inside the command dispatcher, so each must stay short: listing,
// selecting, reading and switching the action items, and the snapshot a recording start takes,
// on an account with 100 custom templates. Targets: each command under 2 ms median, the
// start's snapshot under 5 ms.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <string>

#include "bench_size.h"
#include "core/ids.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "template_commands/summary_template_commands.h"
#include "templates/account_template_store.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

constexpr int kCustomTemplates = 100;

// Holds the account that the benchmarks below work on: a temporary data folder with the custom
// templates, their catalogue and a selected template. The constructor aborts when the folder or
// the catalogue can't be made, as no timing would mean anything then; the destructor removes the
// folder.
class TemplateStoreScratch {
 public:
  TemplateStoreScratch() {
    // mkdtemp writes the folder's real name over the six X characters, so it needs this writable
    // string, and the path is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("QUORVIL_DATA_DIR", m_path.c_str(), 1);
    // Account 0 goes with the folder user/u0 filled below; the two have to change together.
    storage::set_active_account_scope(0);
    const fs::path account = m_path / "user" / "u0";
    fs::create_directories(account / "summary-templates");
    templates::SummaryTemplates catalogue;
    for (int i = 0; i < kCustomTemplates; ++i) {
      templates::CustomTemplate entry{core::new_uuid(), "Template " + std::to_string(i), templates::TemplateSource::Editable,
                                      true};
      // The name doubles as the file name, so it must differ for each entry: "Template 7" lies in
      // "Template 7.md". The stream is a temporary and closes at the end of the statement.
      std::ofstream(account / "summary-templates" / (entry.name + ".md")) << templates::builtin_summary_starter("en");
      catalogue.custom.push_back(entry);
    }
    // Selects the last entry, "Template 99", so a search from the front of the list has to pass
    // all the others.
    catalogue.selected = *templates::TemplateId::custom(catalogue.custom.back().id);
    if (!templates::save_summary_templates(account / templates::kClassicTemplateFileName, catalogue)) std::abort();
    m_last = catalogue.selected;
  }
  ~TemplateStoreScratch() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const templates::TemplateId& last() const { return m_last; }

 private:
  fs::path m_path;
  templates::TemplateId m_last;
};

// Made on the first call and shared until the program ends, so a selection or switch made by one
// benchmark is still there for the next.
TemplateStoreScratch& scratch() {
  static TemplateStoreScratch store;
  return store;
}

void BM_GetSummaryTemplates(benchmark::State& state) {
  // Called for its effect: the first call points the data folder at the scratch account. Without
  // it a benchmark run alone would use whatever data folder the process started with.
  scratch();
  for (auto _ : state) benchmark::DoNotOptimize(template_commands::get_summary_templates());
}
BENCHMARK(BM_GetSummaryTemplates)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

void BM_SetSummaryTemplate(benchmark::State& state) {
  // Two ids taken in turn, the built-in one on even turns and the custom one on odd turns, so each
  // call after the first changes the selection.
  const auto ids = std::array{templates::TemplateId::builtin(templates::BuiltinTemplate::ByTopic), scratch().last()};
  std::size_t turn = 0;
  for (auto _ : state)
    if (!template_commands::set_summary_template(ids[turn++ % 2])) std::abort();
}
BENCHMARK(BM_SetSummaryTemplate)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

void BM_GetSummaryTemplateActionItems(benchmark::State& state) {
  scratch();
  for (auto _ : state) benchmark::DoNotOptimize(template_commands::get_summary_template_action_items());
}
BENCHMARK(BM_GetSummaryTemplateActionItems)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

// Each switch rewrites and flushes the chosen template.
void BM_SetSummaryTemplateActionItems(benchmark::State& state) {
  // The benchmark before may have left the built-in template selected; choosing the custom one
  // fixes which template is switched, whichever benchmarks ran earlier.
  if (!template_commands::set_summary_template(scratch().last())) std::abort();
  // The save callback only answers success, so no settings file is written and none is in the
  // timing.
  settings::SettingsState settings(settings::default_settings(), [](const settings::Settings&) { return core::ok(); });
  bool value = false;
  for (auto _ : state) {
    if (!template_commands::set_summary_template_action_items(settings, value)) std::abort();
    // Flipped every round, so each call asks for the opposite of the one before and has a change
    // to write.
    value = !value;
  }
}
BENCHMARK(BM_SetSummaryTemplateActionItems)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

void BM_RecordingStartSnapshot(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    auto record = templates::prepare_meeting_summary_template();
    if (!record) std::abort();
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RecordingStartSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

}  // namespace
