// The records a UI self-check stage leaves for the fresh process that reads it back: the chat
// stage's and the native import stage's checkpoints and reports, read strictly (every key
// required, none twice, no other key), and the rules on which a readback accepts a checkpoint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "sealed_case/ui_check_report.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kUiCheckpointFile = "ui-checkpoint.json";
inline constexpr std::string_view kImportCheckpointFile = "native-import-checkpoint.json";

struct UiCheckpoint {
  std::string session_id;
  std::int64_t account = 0;
  std::uint32_t pid = 0;
  std::string output;
  std::string backup;
  sealed_case::UiCheckReport report;

  static constexpr auto fields() {
    using R = UiCheckpoint;
    return core::record<R>("Checkpoint", core::field("sessionId", &R::session_id), core::field("account", &R::account),
                           core::field("pid", &R::pid), core::field("output", &R::output),
                           core::field("backup", &R::backup), core::field("report", &R::report))
        .deny_unknown_fields();
  }
};

struct ImportCheckpoint {
  std::string session_id;
  std::int64_t account = 0;
  std::uint32_t pid = 0;
  sealed_case::ImportReport report;

  static constexpr auto fields() {
    using R = ImportCheckpoint;
    return core::record<R>("ImportCheckpoint", core::field("sessionId", &R::session_id),
                           core::field("account", &R::account), core::field("pid", &R::pid),
                           core::field("report", &R::report))
        .deny_unknown_fields();
  }
};

core::Result<UiCheckpoint> parse_ui_checkpoint(std::string_view bytes);
core::Result<ImportCheckpoint> parse_import_checkpoint(std::string_view bytes);
core::Result<sealed_case::UiCheckReport> parse_ui_check_report(std::string_view bytes);
core::Result<sealed_case::ImportReport> parse_import_report(std::string_view bytes);

// <root>/<name> when it is a regular file (a final link not followed) below 65,536 bytes.
core::Result<std::string> read_ui_check_file(const std::filesystem::path& root, std::string_view name);

// The chat stage's checkpoint, accepted for a readback: "checkpoint_required",
// "checkpoint_invalid", "fresh_readback_required".
core::Result<UiCheckpoint> load_ui_checkpoint(const std::filesystem::path& root);
// The native import stage's: "native_checkpoint_required", "native_checkpoint_invalid",
// "native_fresh_readback_required".
core::Result<ImportCheckpoint> load_import_checkpoint(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
