/*
 * Keeps the answers in process-wide maps keyed by panel title and registers one picker state that
 * looks them up when a panel opens. An answer set later therefore takes effect without a new
 * registration.
 */
#include "support/file_panel_answers.h"

#include <map>
#include <memory>
#include <mutex>

#include "desktop/file_pickers.h"

namespace quorvil::testing {
namespace {

// Guards both maps, and the check and registration in manage_answers, so two callers cannot both
// find the state absent.
std::mutex g_answers_mutex;
std::map<std::string, std::optional<std::filesystem::path>> g_answers;
std::map<std::string, std::vector<std::filesystem::path>> g_many_answers;

// Called with the answers' lock held.
void manage_answers(host::StateRegistry& states) {
  if (states.try_state<desktop::FilePickerState>()) return;
  (void)states.try_manage(std::make_shared<desktop::FilePickerState>(desktop::FilePickerState{
      [](const shell::FilePanel& panel) -> std::optional<std::filesystem::path> {
        std::lock_guard answers(g_answers_mutex);
        const auto found = g_answers.find(panel.title);
        // A title nobody answered behaves as a cancelled panel.
        return found == g_answers.end() ? std::nullopt : found->second;
      },
      [](const shell::FilePanel& panel) -> std::vector<std::filesystem::path> {
        std::lock_guard answers(g_answers_mutex);
        // An answer for several files wins, even an empty list; otherwise the single answer for
        // that title becomes a list of one, and a cancelled or unknown one an empty list.
        if (const auto many = g_many_answers.find(panel.title); many != g_many_answers.end()) return many->second;
        const auto one = g_answers.find(panel.title);
        if (one == g_answers.end() || !one->second) return {};
        return {*one->second};
      }}));
}

}  // namespace

void answer_file_panel(host::StateRegistry& states, const std::string& title, std::optional<std::filesystem::path> file) {
  std::lock_guard lock(g_answers_mutex);
  g_answers[title] = std::move(file);
  manage_answers(states);
}

void answer_files_panel(host::StateRegistry& states, const std::string& title, std::vector<std::filesystem::path> files) {
  std::lock_guard lock(g_answers_mutex);
  g_many_answers[title] = std::move(files);
  manage_answers(states);
}

}  // namespace quorvil::testing
