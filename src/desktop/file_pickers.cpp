#include "desktop/file_pickers.h"

#include <memory>
#include <mutex>

#include "core/doorbell.h"
#include "core/file_name_text.h"

namespace quorvil::desktop {
namespace {

// A shell's answer, handed over from the main thread.
template <class Chosen>
struct ShellAnswer {
  std::mutex mutex;
  std::optional<Chosen> chosen;
  core::Doorbell bell;
};

// Asks the shell through `request` (which hands it the answer's callback) and waits for it.
template <class Chosen, class Request>
core::Task<Chosen> from_shell(Request request) {
  auto answer = std::make_shared<ShellAnswer<Chosen>>();
  request([answer](Chosen chosen) {
    {
      std::lock_guard lock(answer->mutex);
      answer->chosen = std::move(chosen);
    }
    answer->bell.ring();
  });
  for (;;) {
    {
      std::lock_guard lock(answer->mutex);
      if (answer->chosen) co_return std::move(*answer->chosen);
    }
    co_await answer->bell.wait();
  }
}

core::Task<core::Result<core::Json>> ask(host::AppHandle app, shell::FilePanel panel) {
  auto hook = app.states ? app.states->try_state<FilePickerState>() : nullptr;
  if (hook && hook->answer) co_return chosen_path_answer(hook->answer(panel));
  if (!app.shell) co_return core::Json();
  auto* shell = app.shell;
  auto request = [shell, &panel](auto done) { shell->pick_file(std::move(panel), std::move(done)); };
  auto chosen = co_await from_shell<std::optional<std::filesystem::path>>(std::move(request));
  co_return chosen_path_answer(chosen);
}

}  // namespace

shell::FilePanel any_file_panel() { return shell::FilePanel{"Select files", std::nullopt, {}}; }

shell::FilePanel audio_file_panel() {
  return shell::FilePanel{"Select audio file", "Audio files", {"mp3", "mp4", "m4a", "wav", "webm", "ogg", "flac"}};
}

core::Result<core::Json> chosen_path_answer(const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return core::Json();
  QV_TRY(core::check_utf8_file_name(chosen->native()));
  return core::Json(chosen->native());
}

core::Task<core::Result<core::Json>> pick_file(host::AppHandle app) {
  co_return co_await ask(std::move(app), any_file_panel());
}

core::Task<core::Result<core::Json>> pick_audio_file(host::AppHandle app) {
  co_return co_await ask(std::move(app), audio_file_panel());
}

core::Result<core::Json> chosen_paths_answer(const std::vector<std::filesystem::path>& chosen) {
  auto answer = core::Json::array();
  for (const auto& path : chosen) {
    QV_TRY(core::check_utf8_file_name(path.native()));
    answer.push_back(path.native());
  }
  return answer;
}

core::Task<core::Result<core::Json>> pick_files(host::AppHandle app) {
  auto panel = any_file_panel();
  auto hook = app.states ? app.states->try_state<FilePickerState>() : nullptr;
  if (hook && hook->answer_many) co_return chosen_paths_answer(hook->answer_many(panel));
  if (hook && hook->answer) {
    auto one = hook->answer(panel);
    co_return chosen_paths_answer(one ? std::vector{*one} : std::vector<std::filesystem::path>{});
  }
  if (!app.shell) co_return core::Json::array();
  auto* shell = app.shell;
  auto request = [shell, &panel](auto done) { shell->pick_files(std::move(panel), std::move(done)); };
  auto chosen = co_await from_shell<std::vector<std::filesystem::path>>(std::move(request));
  co_return chosen_paths_answer(chosen);
}

core::Task<core::Result<core::Json>> read_clipboard_file_paths(host::AppHandle app) {
  if (!app.shell) co_return core::Json::array();
  auto* shell = app.shell;
  auto request = [shell](auto done) { shell->read_clipboard_file_paths(std::move(done)); };
  auto copied = co_await from_shell<std::vector<std::filesystem::path>>(std::move(request));
  co_return chosen_paths_answer(copied);
}

}  // namespace quorvil::desktop
