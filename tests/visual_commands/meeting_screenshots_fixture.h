// A signed-in account with two stored meetings, "m1" and "m2", whose visual-context folders
// the screenshot commands read: screenshots written under the SHA-256 of their bytes,
// references and other files written as text, and the commands called through the bridge.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/sha256.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual/visual_references.h"

namespace quorvil::visual_commands::fixtures {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline visual::VisualReference reference_to(std::string image_file, std::string transcript_id,
                                            std::uint64_t captured_at_ms = 1000, std::string text = "said") {
  return visual::VisualReference{.placement_start_utf16 = std::nullopt,
                                 .transcript_id = std::move(transcript_id),
                                 .transcript_text = std::move(text),
                                 .speech_timestamp_ms = captured_at_ms,
                                 .captured_at_ms = captured_at_ms,
                                 .observed_until_ms = captured_at_ms,
                                 .image_file = std::move(image_file)};
}

class MeetingScreenshotsTest : public ::testing::Test {
 protected:
  MeetingScreenshotsTest() {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string());
    storage::set_active_account_scope(1);
    m_account = fs::canonical(storage::resolve_sessions_root().path()) / storage::account_scope_for_user(1);
    fs::create_directories(folder("m1"));
    fs::create_directories(folder("m2"));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& e) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(e);
    });
  }
  ~MeetingScreenshotsTest() override {
    m_harness.await_tasks();
    storage::set_active_account_scope(std::nullopt);
  }

  fs::path folder(const std::string& meeting) const { return m_account / meeting / "data" / "visual-context"; }

  // The bytes stored under their SHA-256 and `extension`; the name.
  std::string add_image(std::string_view bytes, const std::string& meeting = "m1", std::string extension = "png") {
    const auto name = core::sha256_hex(bytes) + "." + extension;
    write_text(folder(meeting) / name, bytes);
    return name;
  }
  void write_references(const std::vector<visual::VisualReference>& references, const std::string& meeting = "m1") {
    write_text(folder(meeting) / "references.json", *visual::serialize_visual_reference(references));
  }

  std::vector<shell::EmittedEvent> events_named(std::string_view name) {
    std::lock_guard lock(m_events_mutex);
    std::vector<shell::EmittedEvent> found;
    for (const auto& e : m_events)
      if (e.event == name) found.push_back(e);
    return found;
  }

  // The command's value, or its error text as the failure.
  core::Result<core::Json> call(const std::string& name, core::Json args) {
    auto answer = m_harness.call(name, std::move(args));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->ok) return core::fail(answer->error_text());
    return answer->value;
  }
  // The value's JSON text, or the error text: one string to compare with.
  std::string answer_text(const std::string& name, core::Json args) {
    auto answer = call(name, std::move(args));
    return answer ? answer->dump() : answer.error().message;
  }

  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_env;
  fs::path m_account;
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
  quorvil::testing::CommandHarness m_harness;  // after what its observer writes to
};

}  // namespace quorvil::visual_commands::fixtures
