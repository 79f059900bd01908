/*
 * Makes a meeting on disk that looks cut off in mid capture, then describes it in a probe. The
 * session is created first because the recovery copy is saved under its id, and the digests come
 * last because they read the files both steps wrote. A writer that fails ends the call with a
 * runtime_error.
 */
#include "support/interrupted_meeting.h"

#include <sys/stat.h>

#include <stdexcept>

#include "capture/capture_recovery_copy.h"
#include "core/sha256.h"
#include "sessions/session_creation.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/temp_dir.h"

namespace quorvil::testing {
namespace {

namespace fs = std::filesystem;

storage::TranscriptLine line(std::string id, std::string text, std::uint64_t at) {
  storage::TranscriptLine l;
  l.id = std::move(id);
  l.text = std::move(text);
  l.timestamp = at;
  l.is_final = true;
  return l;
}

}  // namespace

InterruptedMeeting make_interrupted_meeting(const fs::path& root, std::uint32_t parent_pid, const MeetingShape& shape) {
  InterruptedMeeting made;
  made.root = root;
  fs::create_directories(root / "sessions" / "u1f");
  ::chmod(root.c_str(), 0700);
  write_file(root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  const auto base = storage::StorageRoot::fixed(root / "sessions" / "u1f");
  auto created = sessions::create_session_storage(base, "Standup", false);
  if (!created) throw std::runtime_error(created.error().message());

  capture::DrainedCapture drained;
  // Two bytes per sample, so 16000 samples give 32000 bytes. The pattern runs 3, 10, 17 and wraps
  // at 256: byte 37 is 262, stored as 6.
  for (std::uint64_t i = 0; i < shape.samples * 2; ++i) drained.pcm.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  for (std::size_t i = 0; i < shape.lines.size(); ++i) {
    // Ids and times count from one: the first line is l1 at 1000, the second l2 at 2000.
    drained.lines.push_back(line("l" + std::to_string(i + 1), shape.lines[i], 1000 * (i + 1)));
  }
  capture::RecoveryCopyRequest request;
  request.root = base;
  request.session_id = created->id;
  request.generation = kInterruptedGeneration;
  // Copied, not moved: the probe's PCM digest below is taken from the local bytes.
  request.drained = drained;
  request.drain_complete = shape.drain_complete;
  request.identity_current = [] { return true; };
  auto saved = capture::save_capture_recovery_copy(request);
  if (!saved) throw std::runtime_error(saved.error().message());

  made.meeting = storage::session_dir_path(base, created->id);
  auto& p = made.probe;
  p.version = 1;
  p.parent_pid = parent_pid;
  p.account = 31;
  p.partition = "u1f";
  p.session = created->id;
  p.generation = kInterruptedGeneration;
  p.pcm = selfcheck::feature::Prefix{
      shape.samples, core::sha256_hex(std::string_view(reinterpret_cast<const char*>(drained.pcm.data()), drained.pcm.size()))};
  refresh_probe_digests(made);
  return made;
}

// Call this after changing one of these four files, or the probe still describes the old content.
// The PCM prefix is left as it was made.
void refresh_probe_digests(InterruptedMeeting& made) {
  made.probe.wav = core::sha256_hex(read_file(made.meeting / "audio" / "0001.wav"));
  made.probe.transcript = core::sha256_hex(read_file(made.meeting / "data" / "realtime_transcript.json"));
  made.probe.receipt = core::sha256_hex(read_file(made.meeting / "data" / "capture_interruption.json"));
  made.probe.metadata = core::sha256_hex(read_file(made.meeting / "session.json"));
}

}  // namespace quorvil::testing
