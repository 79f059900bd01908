/*
 * Collects a capture run in memory as a list of messages, then replays the list through the clock
 * worker's own handler to get the journal on disk. Each builder step appends one message and
 * returns the run, so calls chain in the order the worker will see them. A span also advances the
 * frame cursor, which the next span's position and the seal's archive identity are taken from. The
 * helpers at the end split a written journal into lines, join lines into a file again, and turn
 * compact rows into the plain version 1 layout.
 */
#include "support/clock_journal_builder.h"

#include <fcntl.h>

#include <fstream>
#include <stdexcept>

#include "speaker_evidence/compact_chunk.h"
#include "storage/file_replace.h"
#include "support/temp_dir.h"

namespace quorvil::testing {
namespace {

using nlohmann::json;

// Facts as a constant level of 0.5 would give them: 320 active frames have 320 non-zero samples, a
// sum of squares of 80 and a peak of 0.5. An inactive input is still Measured, with zeros, which
// differs from a disabled or missing one.
capture::InputFacts input(bool active, std::uint32_t frames) {
  capture::InputFacts out;
  out.kind = capture::InputFacts::Kind::Measured;
  out.samples = frames;
  out.non_zero = active ? frames : 0;
  out.sum_squares = active ? 0.25 * frames : 0.0;
  out.peak = active ? 0.5 : 0.0;
  return out;
}

json interval_json(const std::optional<observation::ClockInterval>& interval) {
  // Indexed by the interval's quality value, so the order of the names is part of the format.
  static constexpr std::string_view kQualities[] = {"callback_uncalibrated", "resampled_uncalibrated", "mixed_epochs",
                                                    "unavailable"};
  // A side without an interval becomes JSON null, so its key stays in the row.
  if (!interval) return nullptr;
  return json{{"epoch", interval->epoch},
              {"quality", kQualities[interval->quality]},
              {"start", interval->start},
              {"end", interval->end}};
}

json input_json(const observation::FactsInput& input) {
  using Kind = observation::FactsInput::Kind;
  switch (input.kind) {
    case Kind::Disabled: return json{{"kind", "disabled"}};
    case Kind::Missing: return json{{"kind", "missing"}};
    case Kind::Power: return json{{"kind", "power"}, {"samples", input.samples}, {"power", input.power}};
    case Kind::Unavailable: return json{{"kind", "unavailable"}, {"samples", input.samples}};
    case Kind::Measured:
      return json{{"kind", "measured"},
                  {"raw", {{"samples", input.raw.samples}, {"nonzeroSamples", input.raw.nonzero_samples},
                           {"sumSquares", input.raw.sum_squares}, {"peakAbs", input.raw.peak_abs}}}};
  }
  return nullptr;
}

json facts_json(const observation::JournalSourceFacts& facts) {
  json windows = json::array();
  for (const auto& window : facts.windows) {
    windows.push_back(json{{"firstFrame", window.first_frame},
                           {"frames", window.frames},
                           {"microphone", input_json(window.microphone)},
                           {"loopback", input_json(window.loopback)},
                           {"microphoneAfterProcessing", nullptr}});
  }
  json out{{"version", facts.version}, {"windowFrames", facts.window_frames}, {"aecActive", facts.aec_active},
           {"unavailable", facts.unavailable}};
  // The reason's key is left out when there is none, unlike the absent intervals and facts, which
  // are written as null.
  if (facts.unavailable_reason) out["unavailableReason"] = *facts.unavailable_reason;
  out["windows"] = std::move(windows);
  return out;
}

}  // namespace

// Both ends are computed from the total frame count and rounded down, so a span starts exactly
// where the one before it ended and no rounding error builds up. At 16000 Hz, one frame ends at 62
// µs (62.5 rounded down), and the next span starts at 62.
ClockRun& ClockRun::span(std::uint64_t count, SpanSignal signal, bool microphone_disabled) {
  capture::ArchiveObservation out;
  out.first_frame = frames;
  out.frames = count;
  out.labels = {"callback-clock-uncalibrated"};
  const std::uint64_t start = frames * 1000000 / sample_rate;
  const std::uint64_t end = (frames + count) * 1000000 / sample_rate;
  const capture::CaptureInterval interval{epoch, start, end, capture::ChunkStatus::Native};
  out.microphone = {capture::SideInterval::State::Available, interval};
  out.loopback = {capture::SideInterval::State::Available, interval};
  out.facts.window_frames = sample_rate / 50;
  // Windows last a fiftieth of a second and the last one takes what is left: at 16000 Hz, 700
  // frames give windows of 320, 320 and 60. Their first frames (0, 320, 640) count from the span's
  // start, not the archive's.
  for (std::uint64_t at = 0; at < count; at += out.facts.window_frames) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.facts.window_frames, count - at));
    capture::SourceWindow window;
    window.first_frame = static_cast<std::uint32_t>(at);
    window.frames = length;
    const bool mic = signal == SpanSignal::Microphone || signal == SpanSignal::Both;
    const bool system = signal == SpanSignal::System || signal == SpanSignal::Both;
    // Disabling the microphone overrides `signal` for that input, but its interval above stays
    // available; only the facts say that it was disabled.
    window.microphone = microphone_disabled ? capture::InputFacts{} : input(mic, length);
    if (microphone_disabled) window.microphone.kind = capture::InputFacts::Kind::Disabled;
    window.loopback = input(system, length);
    out.facts.windows.push_back(window);
  }
  // Moved only now, because the first frame and the interval above need the cursor as it was
  // before this span.
  frames += count;
  messages.emplace_back(std::move(out));
  return *this;
}

ClockRun& ClockRun::profile(bool qualified, std::string codec) {
  messages.emplace_back(observation::ObservationRecord(
      observation::ProfileObservation{"linux-atspi", "en-US", observation::CaptureSource::Mix, qualified, codec}));
  return *this;
}

// Takes the run's epoch as it is at this call, so a test that changes `epoch` between steps
// affects the later ones only. The times are the caller's own: the frame cursor is neither read
// nor moved, and a scan may cover any part of the spans.
ClockRun& ClockRun::scan(std::uint32_t generation, std::uint64_t start, std::uint64_t end, bool ben_active,
                         observation::TeamsLayout layout) {
  using observation::ParticipantActivity;
  observation::CompleteScan result;
  result.surface = 1;
  result.layout = layout;
  result.build = observation::MacBundleVersion{"24.1", "2411"};
  result.participants = {{"Ana", ParticipantActivity::Inactive, true, false},
                         {"Ben", ben_active ? ParticipantActivity::Active : ParticipantActivity::Inactive, false, false}};
  messages.emplace_back(observation::ObservationRecord(observation::ScanObservation{generation, epoch, start, end, result}));
  return *this;
}

ClockRun& ClockRun::unavailable_scan(std::uint32_t generation, std::uint64_t start, std::uint64_t end) {
  messages.emplace_back(observation::ObservationRecord(observation::ScanObservation{
      generation, epoch, start, end, observation::UnavailableScan{observation::ScanUnavailableReason::TimedOut}}));
  return *this;
}

ClockRun& ClockRun::gap(std::uint64_t at) {
  messages.emplace_back(
      observation::ObservationRecord(observation::GapObservation{1, at, observation::GapReason::Paused}));
  return *this;
}

ClockRun& ClockRun::stopped(bool clean) {
  messages.emplace_back(speaker_evidence::ObserverStopped{clean});
  return *this;
}

// The archive identity is fixed here from the frames journaled so far, while write() computes it
// again for the run record. A span added after the seal would make the two differ, so the seal
// belongs after the last span.
ClockRun& ClockRun::seal(bool attached) {
  messages.emplace_back(speaker_evidence::SealRequest{archive(), attached});
  return *this;
}

// The hash is a fixed text, not computed from any samples; only the rate and the frame count
// follow the run.
storage::ArchiveIdentity ClockRun::archive() const { return {sample_rate, 1, frames, std::string(kJournalPcm)}; }

std::filesystem::path ClockRun::journal_path(const std::filesystem::path& data_dir) const {
  return data_dir / speaker_evidence::clock_journal_name(capture.capture_run_id);
}

std::filesystem::path ClockRun::write(const std::filesystem::path& data_dir, bool metadata_complete) const {
  std::filesystem::create_directories(data_dir);
  const auto path = journal_path(data_dir);
  const std::string header = speaker_evidence::journal_header_text(capture, sample_rate) + "\n";
  write_file(path, header);
  // Opened for appending, so that the worker's rows land after the header just written.
  core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("journal not opened");
  speaker_evidence::JournalWriter journal(std::move(fd));
  speaker_evidence::WorkerState state;
  speaker_evidence::ClockShared shared;
  bool sealed = false;
  for (const auto& message : messages) {
    // Observation records are counted as in flight before the handler gets them; the other kinds
    // of message are not.
    if (std::holds_alternative<observation::ObservationRecord>(message)) shared.sink->in_flight.fetch_add(1);
    auto handled = speaker_evidence::handle_clock_message(message, state, journal, shared, sealed);
    if (!handled) throw std::runtime_error(handled.error().message);
  }
  // Flushed before the run record is written: a journal that fails to reach its file throws here
  // and leaves no record calling it sealed.
  if (auto flushed = journal.flush(); !flushed) throw std::runtime_error(flushed.error().message);
  if (sealed) {
    write_file(data_dir / speaker_evidence::clock_run_record_name(capture.capture_run_id),
               speaker_evidence::sealed_run_record_text(capture, archive(), metadata_complete));
  }
  return path;
}

// A last line without a newline is kept as it is, so "a\nb" gives "a\n" and "b", and an empty file
// gives no lines. Joining the result gives the same bytes again, which lets a test alter one line
// and leave the rest untouched.
std::vector<std::string> journal_lines(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto newline = text.find('\n', at);
    const auto end = newline == std::string::npos ? text.size() : newline + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Adds no newlines: a line passed without one runs into the next, which is also a way to write a
// torn row.
void write_journal_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  write_file(path, text);
}

std::vector<std::string> plain_journal_lines(const std::vector<std::string>& compact_lines, std::uint32_t sample_rate) {
  std::vector<std::string> out;
  json last_scan;
  for (const auto& line : compact_lines) {
    auto row = json::parse(line);
    // Nothing has been put out yet only at the first line, which is therefore taken as the header
    // whatever it holds.
    if (out.empty()) {
      row["schemaVersion"] = 1;
      out.push_back(row.dump() + "\n");
      continue;
    }
    // Remembered for the sample rows that follow; the scan row itself is still copied below. A
    // sample therefore needs a scan row somewhere before it.
    if (row.contains("teamsObservation") && row["teamsObservation"]["kind"] == "scan") last_scan = row;
    if (row.contains("teamsSample")) {
      // Version 1 has no sample rows: the repeated scan is written in full.
      const auto& sample = row["teamsSample"];
      // A sample holds generation, epoch, start and end, in that order. After a scan of 0 to 500,
      // the sample [1, 1, 500, 1000] becomes that scan again with the times 500 and 1000, its
      // layout and participants unchanged.
      json full = last_scan;
      full["teamsObservation"]["worker_generation"] = sample[0];
      full["teamsObservation"]["epoch"] = sample[1];
      full["teamsObservation"]["start"] = sample[2];
      full["teamsObservation"]["end"] = sample[3];
      out.push_back(full.dump() + "\n");
      continue;
    }
    if (!row.contains("sourceChunk")) {
      // Copied as text rather than dumped again, so the row keeps its exact bytes.
      out.push_back(line);
      continue;
    }
    auto spans = speaker_evidence::decode_compact_chunk(row["sourceChunk"].get<std::string>(), sample_rate);
    if (!spans) throw std::runtime_error(spans.error().message);
    for (const auto& span : *spans) {
      json plain{{"firstFrame", span.first_frame},
                 {"frames", span.frames},
                 {"microphone", interval_json(span.microphone)},
                 {"loopback", interval_json(span.loopback)},
                 {"uncertainty", span.uncertainty},
                 {"sourceFacts", span.facts ? facts_json(*span.facts) : json(nullptr)}};
      out.push_back(plain.dump() + "\n");
    }
  }
  return out;
}

}  // namespace quorvil::testing
