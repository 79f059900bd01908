// What a capture run uses of the speaker archive clock: the clock of one run, opened in the
// meeting's data directory, that journals one observation per processed pair against the
// frame numbers of the kept audio. The clock itself belongs to speaker evidence; capture
// depends only on this interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "capture/capture_chunk.h"
#include "capture/capture_failure.h"
#include "capture/capture_identity.h"
#include "capture/resampler.h"
#include "core/error.h"

namespace quorvil::capture {

// The instant capture began, on both clocks.
struct CaptureOrigin {
  MonoInstant monotonic;
  std::uint64_t unix_ms = 0;
};

struct InputFacts {
  enum class Kind { Disabled, Missing, Measured, Unavailable };
  Kind kind = Kind::Missing;
  double sum_squares = 0.0;
  double peak = 0.0;
  std::uint32_t samples = 0;
  std::uint32_t non_zero = 0;
  bool operator==(const InputFacts&) const = default;
};

struct SourceWindow {
  std::uint32_t first_frame = 0;  // offset inside the pair
  std::uint32_t frames = 0;
  InputFacts microphone;
  InputFacts loopback;
  std::optional<InputFacts> microphone_after_processing;
};

struct SourceFacts {
  std::uint32_t window_frames = 0;
  bool aec_active = false;
  bool measurement_limit = false;  // unavailable: rate below 50 Hz, an empty pair, or > 256 windows
  std::vector<SourceWindow> windows;
};

// One side's capture interval in an observation.
struct SideInterval {
  enum class State { Absent, Unavailable, Available };
  State state = State::Absent;
  CaptureInterval interval;
};

struct ArchiveObservation {
  SideInterval microphone;
  SideInterval loopback;
  std::vector<std::string_view> labels;
  SourceFacts facts;
  std::uint64_t first_frame = 0;  // kept samples before the pair
  std::uint64_t frames = 0;       // the pair's samples
};

class ArchiveClockWriter {
 public:
  explicit ArchiveClockWriter(CaptureOrigin origin) : m_origin(origin) {}
  virtual ~ArchiveClockWriter() = default;
  ArchiveClockWriter(const ArchiveClockWriter&) = delete;
  ArchiveClockWriter& operator=(const ArchiveClockWriter&) = delete;

  // Hands one observation to the writer; false when it cannot take it (final for the run).
  virtual bool send_observation(ArchiveObservation observation) = 0;
  // Tells the writer to stop; a run not sealed by then ends without its seal and is closed as
  // incomplete.
  virtual void stop_worker() = 0;

  const CaptureOrigin& origin() const { return m_origin; }

  std::atomic<std::uint64_t> frame_counter{0};          // kept samples so far
  std::atomic<std::uint64_t> last_capture_unix_ms{0};   // wall-clock time of the latest pair
  std::atomic<bool> observed{false};                    // a meeting-speakers supervisor watches it
  std::atomic<bool> unsealed{false};
  std::atomic<bool> sealed{false};

 private:
  CaptureOrigin m_origin;
};

class ArchiveClockOpener {
 public:
  virtual ~ArchiveClockOpener() = default;
  // The failure texts are the clock's own ("archive clock directory unavailable", ...). A
  // capture without a clock (a "microphone" capture hears no system output) gives null.
  virtual core::Result<std::shared_ptr<ArchiveClockWriter>> open(const CaptureIdentity& identity,
                                                                 const std::filesystem::path& data_dir,
                                                                 CaptureSource source, CaptureOrigin origin,
                                                                 std::uint32_t sample_rate) = 0;
};

}  // namespace quorvil::capture
