// A capture run's clock files written by the archive clock's own worker, for tests of their
// readers: the journal's header, then the messages the worker takes (spans with source facts,
// the observer's profile, roster scans and gaps, its stop, the seal), and the sealed run
// record. Tests change the written lines afterwards to make every kind of fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "speaker_evidence/clock_worker.h"

namespace quorvil::testing {

inline constexpr std::string_view kJournalRunId = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
inline constexpr std::string_view kJournalPcm = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Which input carries non-zero samples in a span's windows.
enum class SpanSignal { Microphone, System, Both, Silent };

struct ClockRun {
  storage::RecordedCapture capture{7, "meeting-1", 3, std::string(kJournalRunId)};
  std::uint32_t sample_rate = 16000;
  std::uint64_t epoch = 1;
  std::uint64_t frames = 0;  // journaled so far
  std::vector<speaker_evidence::ClockMessage> messages;

  // A span of `frames` at the cursor, its intervals on the capture clock (one tick per
  // microsecond from 0, both inputs alike, "callback_uncalibrated").
  ClockRun& span(std::uint64_t frames, SpanSignal signal, bool microphone_disabled = false);
  ClockRun& profile(bool qualified = false, std::string codec = "pcm_f32le");
  // A complete scan of [start, end] µs: "Ana" the user, "Ben" speaking when `ben_active`.
  ClockRun& scan(std::uint32_t generation, std::uint64_t start, std::uint64_t end, bool ben_active = true,
                 observation::TeamsLayout layout = observation::TeamsLayout::Gallery);
  ClockRun& unavailable_scan(std::uint32_t generation, std::uint64_t start, std::uint64_t end);
  ClockRun& gap(std::uint64_t at);
  ClockRun& stopped(bool clean = true);
  ClockRun& seal(bool attached = true);

  storage::ArchiveIdentity archive() const;
  std::filesystem::path journal_path(const std::filesystem::path& data_dir) const;
  // Writes the journal through the worker, and the run record "sealed" (metadataComplete as
  // given) when the messages end with a seal. Throws when the worker refuses a message.
  std::filesystem::path write(const std::filesystem::path& data_dir, bool metadata_complete = true) const;
};

std::vector<std::string> journal_lines(const std::filesystem::path& path);  // each with its "\n"
void write_journal_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// The same journal in the plain layout of schema version 1: the header's version 1, every
// compact chunk row replaced by one audio-span row per span it holds, and every sample row
// by the full scan it repeats.
std::vector<std::string> plain_journal_lines(const std::vector<std::string>& compact_lines, std::uint32_t sample_rate);

}  // namespace quorvil::testing
