// Command rows of the area "Files, clipboard and images".
#include "app/bindings/bindings.h"
#include "app/composer_file_choice.h"
#include "desktop/file_actions.h"
#include "desktop/file_pickers.h"
#include "desktop/image_preview.h"
#include "desktop/pasted_image.h"
#include "sessions/file_undo_command.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> files_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"pick_file", &desktop::pick_file, "app">(),
                                     commands::bind<"pick_audio_file", &desktop::pick_audio_file, "app">(),
                                     commands::bind<"pick_files", &pick_composer_files, "window", "app">(),
                                     commands::bind<"read_clipboard_file_paths", &desktop::read_clipboard_file_paths, "app">(),
                                     commands::bind<"read_image_as_data_url", &desktop::read_image_as_data_url, "path">(),
                                     commands::bind<"save_pasted_image", &desktop::save_pasted_image, "dataUrl">(),
                                     commands::bind<"open_file", &desktop::open_file, "path">(),
                                     commands::bind<"open_folder", &desktop::open_folder, "path">(),
                                     commands::bind<"undo_file_edit", &sessions::undo_file_edit, "fileId", "filePath",
                                                    "backupPath", "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
