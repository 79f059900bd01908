// The recording UI case's two heaviest checks: the after record of the after-speech step over
// 500 live speech parts and 100 screenshots (with the after stimulus searched in half a minute
// of captured audio), and the proof of a stored meeting with 100 screenshots of one 1 MiB PNG of
// the fixture window. Targets: under 5 ms and under 500 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "bench_size.h"
#include "core/png_codec.h"
#include "core/sha256.h"
#include "selfcheck/recording_ui/after_record.h"
#include "selfcheck/recording_ui/recording_ui_proof.h"
#include "storage/account_scope.h"
#include "storage/capture_recovery.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "selfcheck/fixture_marker.h"
#include "visual/visual_references.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

// 1,600 samples are 100 ms at 16,000 Hz, so a frame takes 3,200 bytes of 16-bit audio. Both the
// utterance and the silence around it are counted in these frames.
constexpr int kFrameSamples = 1600;

// Speech-like audio of `frames` 100 ms frames: a tone whose loudness changes frame by frame.
std::string utterance(int frames) {
  std::string pcm;
  for (int k = 0; k < frames; ++k) {
    // The two waves together swing by at most 4,000, so the value stays between -1,000 and 7,000
    // and every sample fits in 16 bits. A negative value only turns the tone upside down.
    const double amplitude = 3000 + 2500 * std::sin(k * 0.7) + 1500 * std::cos(k * 1.9);
    for (int i = 0; i < kFrameSamples; ++i) {
      // The phase starts again at zero in each frame without a jump, since 1,600 samples hold
      // exactly 44 periods of 440 Hz.
      const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
      // Low byte first, then the high byte: 16-bit little-endian PCM.
      pcm += static_cast<char>(sample & 0xff);
      pcm += static_cast<char>((sample >> 8) & 0xff);
    }
  }
  return pcm;
}

void BM_AfterRecord(benchmark::State& state) {
  const int parts = bench::sized(500, 5);
  const int shots = bench::sized(100, 2);
  sealed_case::RecordingUiCaseState record;
  const std::string after = utterance(bench::sized(200, 50));
  record.stimulus_references = std::array<std::string, 3>{"", "", after};
  // Parts start at 990,000 ms and come every 100 ms, so parts 0 to 99 were spoken before the
  // resume, part 100 falls exactly on it and the rest follow. The 100 references therefore all
  // belong to speech from before the resume.
  record.resume_time_ms = 1'000'000;
  record.report.samples = 9;
  record.report.final_speech_events = 4;
  std::vector<visual::VisualReference> references;
  for (int i = 0; i < parts; ++i) {
    const std::string id = "meeting:part-" + std::to_string(i);
    record.speech_parts[id] = 990'000 + 100 * static_cast<std::uint64_t>(i);
    if (i % 5 == 0) record.cue_parts.insert(id);
    if (i < shots) {
      visual::VisualReference r;
      r.transcript_id = id;
      // Taken from the map entry just written, so a reference and its speech part carry the same
      // id and the same time.
      r.speech_timestamp_ms = record.speech_parts[id];
      r.transcript_text = "Please remember the crimson valley Project Atlas plan, part " + std::to_string(i);
      references.push_back(r);
      // At full size 50 of the 100 references are decided and the first 25 were there at the
      // resume, so the sets overlap without being equal. In the small run shots / 4 is 0 and no
      // reference counts as there at the resume.
      if (i % 2 == 0) record.decided_references.insert(id);
      if (i < shots / 4) record.references_at_resume.insert(id);
    }
  }
  // 50 frames of two-byte samples are 160,000 bytes, or 5 s. With 20 s of speech between two such
  // stretches the captured audio is 30 s long, and the match starts 5 s in.
  const std::string silence(2 * 50 * kFrameSamples, '\0');
  const std::string captured = silence + after + silence;
  for (auto _ : state) {
    auto record_after = selfcheck::compute_after_record(record, "meeting", references, captured, true);
    benchmark::DoNotOptimize(record_after);
  }
}
BENCHMARK(BM_AfterRecord)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

// A PNG of about 1 MiB: noise that does not compress, the fixture marker at its top left.
std::string fixture_png(std::uint32_t width, std::uint32_t height) {
  // Three bytes for each pixel and no padding between rows. 610 × 580 pixels give 1,061,400 bytes,
  // just over 1 MiB, and noise keeps the PNG from getting much smaller.
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 3), .width = width,
                       .height = height};
  // The fixed seed gives the same pixels in every run, so runs can be compared.
  std::mt19937 noise(7);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(noise());
  // The marker is 8 × 8 cells of 8 pixels, starting 16 pixels in from the left and the top. It
  // ends at pixel 80, so an image smaller than 80 × 80 would be written out of bounds; the small
  // run's 96 × 96 has room.
  constexpr std::uint32_t kCell = 8, kAt = 16;
  for (std::uint32_t y = 0; y < 8 * kCell; ++y) {
    for (std::uint32_t x = 0; x < 8 * kCell; ++x) {
      // Bits are numbered row by row. The pixel at x = 20, y = 9 within the marker lies in column
      // 2 of row 1 and so shows bit 10.
      const bool set = selfcheck::fixture_marker_bit(static_cast<int>((y / kCell) * 8 + x / kCell));
      auto* pixel = image.pixels.data() + ((std::size_t{kAt} + y) * width + kAt + x) * 3;
      pixel[0] = set ? 0xe9 : 0x12;
      pixel[1] = set ? 0x00 : 0xd9;
      pixel[2] = set ? 0xd4 : 0x3c;
    }
  }
  const auto png = core::encode_png_rgb(image).value();
  return std::string(png.begin(), png.end());
}

// Makes the parent folders first, so the audio and visual-context folders need no step of their
// own in the benchmark.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, bytes);
}

void BM_MeetingProof(benchmark::State& state) {
  constexpr storage::UserId kAccount = 7;
  const std::string meeting = "2026-01-02_030405_Fixture";
  testing::TempDir dir;
  // The temporary folder is resolved before "root" is added, because canonical fails on a path
  // that does not exist yet. The result has no symbolic links in it.
  const fs::path root = fs::canonical(dir.path()) / "root";
  fs::create_directories(root / "sessions");
  testing::ScopedEnv env("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
  env.set("XDG_DATA_HOME", (root / "data").string());
  storage::set_active_account_scope(kAccount);
  // The folder is put together by hand from the account's scope and the meeting's id, and has to
  // be the one the proof looks in for the same root, account and meeting.
  const fs::path folder = root / "sessions" / storage::account_scope_for_user(kAccount) / meeting;
  fs::create_directories(folder / "data");
  storage::SessionMetadata record;
  record.id = meeting;
  record.name = "Fixture";
  record.state = storage::SessionState::Completed;
  record.created_at = record.updated_at = "2026-01-02T03:04:05+00:00";
  // SkipWithError does not leave the function, so the return is needed to keep the proof from
  // running on a meeting without its record.
  if (!storage::save_session_metadata(storage::StorageRoot::active_account(root / "sessions"), record)) {
    state.SkipWithError("the meeting's record was not saved");
    return;
  }
  std::vector<storage::TranscriptLine> lines(2);
  lines[0].text = "The checkpoint is cobalt meadow.";
  lines[1].text = "Remember the crimson valley plan.";
  write(folder / "data" / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
  write(folder / "summary.md", "# Summary\n\nProject Atlas.\n");
  // As 16-bit samples this is one second at 16,000 Hz with every sample 0x0202, or 514, so the
  // recording is not digital silence.
  const std::string pcm(32000, '\x02');
  write(folder / "audio" / "0001.wav", storage::recovery_wav_header(pcm.size()) + pcm);
  const std::string png = bench::smoke_run() ? fixture_png(96, 96) : fixture_png(610, 580);
  // The image is named after the digest of its own bytes, so the name has to be worked out from
  // the finished PNG.
  const std::string image = core::sha256_hex(png) + ".png";
  write(folder / "data" / "visual-context" / image, png);
  std::vector<visual::VisualReference> references(bench::sized(100, 2));
  for (std::size_t i = 0; i < references.size(); ++i) {
    // The first reference has a manual id and the others name parts 1 to 99, so both kinds are in
    // the list and no id occurs twice. All of them share the one image file.
    references[i].transcript_id = i == 0 ? "manual:1" : meeting + ":part-" + std::to_string(i);
    references[i].transcript_text = "crimson valley";
    references[i].image_file = image;
  }
  write(folder / "data" / "visual-context" / std::string(visual::kReferencesFileName),
        *visual::serialize_visual_reference(references));
  // Everything above is built once, outside the timing; only the proof itself is measured.
  for (auto _ : state) {
    auto proof = selfcheck::verify_recording_ui_session(root, kAccount, meeting);
    if (!proof) state.SkipWithError(proof.error().message.c_str());
    benchmark::DoNotOptimize(proof);
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
  // The active scope is not tied to any object here and would outlast this function, so it is
  // cleared by hand.
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_MeetingProof)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
