// A long meeting's screenshots in the chat window, on a private X server: a meeting of 500
// lines, each with a screenshot after its first sentence, opened from the meetings list. The
// time from the click to the first screen of transcript showing every screenshot in view with
// its picture is printed (Release; target: under 1 s). Only the screenshots in view are read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_size.h"
#include "core/png_codec.h"
#include "core/sha256.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/gtk_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "visual/visual_references.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kMeeting = "2026-03-08_090000";

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The meeting's folder with its record, transcript and screenshots (each its own picture).
void make_meeting(const fs::path& sessions, int count) {
  const auto root = storage::StorageRoot::active_account(sessions);
  storage::SessionMetadata record;
  record.id = kMeeting;
  record.name = "Long review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-08T09:00:00+00:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  const fs::path data = sessions / storage::account_scope_for_user(1) / kMeeting / "data";
  fs::create_directories(data);
  (void)storage::save_session_metadata(root, record);
  std::vector<storage::TranscriptLine> lines;
  std::vector<visual::VisualReference> references;
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 7000;
    line.speaker = i % 2 == 0 ? "Ada" : "Grace";
    line.text = "Slide " + std::to_string(i) + " shows the numbers. We go on to the next one.";
    lines.push_back(line);
    core::RgbImage image{.pixels = std::vector<std::uint8_t>(640 * 360 * 3, static_cast<std::uint8_t>(i)), .width = 640, .height = 360};
    const auto png = *core::encode_png_rgb(image);
    const std::string bytes(png.begin(), png.end());
    const auto name = core::sha256_hex(bytes + std::to_string(i)) + ".png";
    write(data / "visual-context" / name, bytes);
    references.push_back({.placement_start_utf16 = 0, .transcript_id = line.id, .transcript_text = line.text,
                          .speech_timestamp_ms = line.timestamp, .captured_at_ms = line.timestamp,
                          .observed_until_ms = line.timestamp, .image_file = name});
  }
  write(data / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
  write(data / "visual-context" / "references.json", *visual::serialize_visual_reference(references));
}

void BM_FirstScreenOfScreenshots(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
  ::setenv("QUORVIL_SESSIONS_DIR", (dir.path() / "sessions").c_str(), 1);
  auto* gtk = quorvil::testing::GtkHost::get();
  if (!gtk) {
    state.SkipWithError("no GTK shell");
    return;
  }
  storage::set_active_account_scope(1);
  make_meeting(dir.path() / "sessions", bench::sized(500, 5));
  auto manager = std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(dir.path() / "sessions"));
  (void)gtk->states().try_manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{manager}));
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  const std::string shown =
      "const b = [...document.querySelectorAll('.meetings-screenshot')].filter(b => { const r = b.getBoundingClientRect(); "
      "return r.bottom > 0 && r.top < innerHeight; }); return b.length > 0 && b.every(b => b.querySelector('img')?.complete);";
  for (auto _ : state) {
    if (!gtk->open_shown("chatbot", {120, 60})) {
      state.SkipWithError("the chat window did not open");
      return;
    }
    if (!gtk->shows("chatbot", "return document.querySelector('" + row + "') !== null;", true)) {
      auto listed = gtk->eval("chatbot", "try { return await window.__QUORVIL_IPC__.invoke('list_sessions', {}); } catch (e) { return String(e); }");
      state.SkipWithError("the meeting was not listed");
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    (void)gtk->click("chatbot", row);
    // The transcript lies below the summary: brought into view as a person scrolls to it.
    const bool painted = quorvil::testing::wait_until([&] {
      auto ready = gtk->eval("chatbot", "document.querySelector('.meetings-transcript')?.scrollIntoView(); " + shown);
      return ready && *ready == true;
    }, 60s);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!painted) {
      state.SkipWithError("the screenshots in view were not shown");
      return;
    }
    state.SetIterationTime(ms / 1000);
    std::printf("first screen of screenshots shown after %.0f ms\n", ms);
    (void)gtk->shell().close_window("chatbot");
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_FirstScreenOfScreenshots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

}  // namespace
