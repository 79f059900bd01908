// The stand-in screen recorder (tests/peers/fake_recorder.py) as the program finds it: a
// `screenpipe` program first on PATH, its script, and what it recorded of its starts and of
// the requests it answered. Lines written with emit() go to every open websocket.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

class FakeRecorder {
 public:
  explicit FakeRecorder(const core::Json& script = core::Json::object());

  void set_script(const core::Json& script) const;
  // One per start of the recorder: {"argv", "env", "pid"}.
  std::vector<core::Json> launches() const;
  // {"method", "path", "body"}, in arrival order ("WS" for a websocket).
  std::vector<core::Json> requests() const;
  std::size_t count(const std::string& path) const;
  void emit(const core::Json& event) const;
  // A row of the recorder's batch transcript, seen by every /raw_sql from now on.
  void add_transcription(std::int64_t id, const std::string& text, const std::string& timestamp = "") const;
  // A transcription event as the recorder sends it.
  static core::Json transcription(const std::string& text, bool is_final, bool is_input = true);
  const std::filesystem::path& folder() const { return m_dir.path(); }

 private:
  TempDir m_dir;
  ScopedEnv m_env;
};

// FakeRecorder::add_transcription for the stand-in of `folder` ($FAKE_RECORDER_DIR), from a
// process that did not make it.
void add_recorder_transcription(const std::filesystem::path& folder, std::int64_t id, const std::string& text,
                                const std::string& timestamp = "");

// Whether a process with this id still runs (a zombie counts as gone).
bool process_alive(long pid);
// Whether the process is gone and its exit collected: no zombie is left of it.
bool process_reaped(long pid);
// This process's threads of that name, as the kernel keeps it (its first 15 characters).
std::size_t threads_named(std::string_view name);

}  // namespace quorvil::testing
