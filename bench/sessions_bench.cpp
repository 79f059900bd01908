// The meeting store's costs: creating and listing many meetings, and replacing session.json
// durably (two flushes) next to the atomic replacement (none).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sessions/session_creation.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil::sessions;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

constexpr int kMeetings = 1000;

void create_meetings(const StorageRoot& root) {
  for (int i = 0; i < kMeetings; ++i) {
    if (!create_session_storage(root, "Meeting " + std::to_string(i % 50), false)) std::abort();
  }
}

std::size_t list_meetings(const StorageRoot& root) {
  std::size_t loaded = 0;
  for (const auto& entry : fs::directory_iterator(*scoped_storage_root(root))) {
    if (load_session_metadata(root, entry.path().filename().string())) ++loaded;
  }
  return loaded;
}

void BM_Create1000Meetings(benchmark::State& state) {
  set_active_account_scope(1);
  std::optional<ScratchDir> dir;
  for (auto _ : state) {
    state.PauseTiming();
    dir.reset();
    dir.emplace();
    StorageRoot root = StorageRoot::active_account(dir->path() / "sessions");
    state.ResumeTiming();
    create_meetings(root);
  }
}
BENCHMARK(BM_Create1000Meetings)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_List1000Meetings(benchmark::State& state) {
  set_active_account_scope(1);
  ScratchDir dir;
  StorageRoot root = StorageRoot::active_account(dir.path() / "sessions");
  create_meetings(root);
  for (auto _ : state) {
    if (list_meetings(root) != kMeetings) std::abort();
  }
}
BENCHMARK(BM_List1000Meetings)->Unit(benchmark::kMillisecond);

SessionMetadata sample_record() {
  SessionMetadata record;
  record.id = "2025-03-04_091502_Weekly_sync";
  record.name = "Weekly sync";
  record.state = SessionState::Ready;
  record.created_at = "2025-03-04T09:15:02.123456+00:00";
  record.updated_at = record.created_at;
  record.context_files = {"/home/user/notes.pdf"};
  return record;
}

void BM_DurableSessionJsonWrite(benchmark::State& state) {
  ScratchDir dir;
  StorageRoot root = StorageRoot::fixed(dir.path());
  SessionMetadata record = sample_record();
  fs::create_directories(dir.path() / record.id);
  for (auto _ : state) {
    if (!save_session_metadata(root, record)) std::abort();
  }
}
BENCHMARK(BM_DurableSessionJsonWrite)->Unit(benchmark::kMicrosecond);

void BM_AtomicSessionJsonWrite(benchmark::State& state) {
  ScratchDir dir;
  std::string text = *session_metadata_text(sample_record());
  for (auto _ : state) {
    if (!write_file_atomic(dir.path() / "session.json", text)) std::abort();
  }
}
BENCHMARK(BM_AtomicSessionJsonWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
