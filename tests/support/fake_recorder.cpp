#include "support/fake_recorder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/process_state.h"

namespace quorvil::testing {
namespace {

// A missing file gives no values. Lines that do not parse are skipped without an exception, so a
// line caught half written is left out until a later read.
std::vector<core::Json> json_lines(const std::filesystem::path& path) {
  std::vector<core::Json> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto value = core::Json::parse(line, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

}  // namespace

FakeRecorder::FakeRecorder(const core::Json& script) {
  std::filesystem::create_directories(m_dir / "bin");
  const auto program = m_dir / "bin" / "screenpipe";
  // exec replaces the shell, so the process the program started is the Python one itself, under
  // the same pid, and signals reach it directly.
  write_file(program, "#!/bin/sh\nexec /usr/bin/python3 -u " + std::string(QUORVIL_TEST_DIR) +
                          "/peers/fake_recorder.py \"$@\"\n");
  ::chmod(program.c_str(), 0755);
  set_script(script);
  const char* path = std::getenv("PATH");
  m_env.set("PATH", (m_dir / "bin").string() + ":" + (path ? path : ""));
  m_env.set("FAKE_RECORDER_DIR", m_dir.path().string());
}

void FakeRecorder::set_script(const core::Json& script) const { write_file(m_dir / "script.json", script.dump()); }

std::vector<core::Json> FakeRecorder::launches() const { return json_lines(m_dir / "launches.jsonl"); }

std::vector<core::Json> FakeRecorder::requests() const { return json_lines(m_dir / "requests.jsonl"); }

std::size_t FakeRecorder::count(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : requests()) n += request["path"] == path;
  return n;
}

// Appends one line and closes the file on return, so the event is flushed by then and earlier ones
// stay in place.
void FakeRecorder::emit(const core::Json& event) const {
  std::ofstream out(m_dir / "emit.jsonl", std::ios::app);
  out << event.dump() << "\n";
}

void FakeRecorder::add_transcription(std::int64_t id, const std::string& text, const std::string& timestamp) const {
  add_recorder_transcription(m_dir.path(), id, text, timestamp);
}

void add_recorder_transcription(const std::filesystem::path& folder, std::int64_t id, const std::string& text,
                                const std::string& timestamp) {
  std::ofstream out(folder / "transcriptions.jsonl", std::ios::app);
  out << core::Json{{"id", id}, {"text", text}, {"timestamp", timestamp}}.dump() << "\n";
}

core::Json FakeRecorder::transcription(const std::string& text, bool is_final, bool is_input) {
  return {{"name", "transcription"}, {"data", {{"transcription", text}, {"isFinal", is_final}, {"isInput", is_input}}}};
}

bool process_alive(long pid) {
  const char state = process_state(static_cast<pid_t>(pid));
  return state != '\0' && state != 'Z';
}

// A zombie keeps its /proc entry until its parent collects it, so only a missing entry counts; a
// lookup that fails counts as not reaped.
bool process_reaped(long pid) {
  std::error_code ec;
  return !std::filesystem::exists("/proc/" + std::to_string(pid), ec) && !ec;
}

std::size_t threads_named(std::string_view name) {
  // The kernel cuts names to 15 characters: "recorder-websocket" is looked up as
  // "recorder-websoc", and longer names that share those 15 are counted together.
  const std::string kept(name.substr(0, 15));
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread that ends during the walk leaves no readable name and adds nothing.
    n += std::getline(comm, line) && line == kept;
  }
  return n;
}

}  // namespace quorvil::testing
