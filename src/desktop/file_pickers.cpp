#include "desktop/file_pickers.h"

#include <memory>
#include <mutex>

#include "core/doorbell.h"
#include "core/text.h"

namespace quorvil::desktop {
namespace {

// The panel's answer, handed over from the main thread.
struct PanelAnswer {
  std::mutex mutex;
  bool answered = false;
  std::optional<std::filesystem::path> chosen;
  core::Doorbell bell;
};

core::Task<core::Json> ask(host::AppHandle app, shell::FilePanel panel) {
  auto hook = app.states ? app.states->try_state<FilePickerState>() : nullptr;
  if (hook && hook->answer) co_return chosen_path_answer(hook->answer(panel));
  if (!app.shell) co_return core::Json();
  auto answer = std::make_shared<PanelAnswer>();
  app.shell->pick_file(std::move(panel), [answer](std::optional<std::filesystem::path> chosen) {
    {
      std::lock_guard lock(answer->mutex);
      answer->chosen = std::move(chosen);
      answer->answered = true;
    }
    answer->bell.ring();
  });
  for (;;) {
    {
      std::lock_guard lock(answer->mutex);
      if (answer->answered) co_return chosen_path_answer(answer->chosen);
    }
    co_await answer->bell.wait();
  }
}

}  // namespace

shell::FilePanel any_file_panel() { return shell::FilePanel{"Select files", std::nullopt, {}}; }

shell::FilePanel audio_file_panel() {
  return shell::FilePanel{"Select audio file", "Audio files", {"mp3", "mp4", "m4a", "wav", "webm", "ogg", "flac"}};
}

core::Json chosen_path_answer(const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return core::Json();
  return core::Json(core::sanitize_utf8(chosen->native()));
}

core::Task<core::Json> pick_file(host::AppHandle app) { co_return co_await ask(std::move(app), any_file_panel()); }

core::Task<core::Json> pick_audio_file(host::AppHandle app) {
  co_return co_await ask(std::move(app), audio_file_panel());
}

}  // namespace quorvil::desktop
