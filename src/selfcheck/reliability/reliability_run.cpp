#include "selfcheck/reliability/reliability_run.h"

#include "selfcheck/check_code.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "selfcheck/reliability/reliability_finish.h"
#include "selfcheck/reliability/reliability_recording.h"

namespace quorvil::selfcheck {
namespace {

std::uint64_t minimum_seconds(ReliabilityKind kind) {
  return reliability_stage_count(kind) * reliability_stage_seconds(kind);
}

}  // namespace

core::Task<core::Status> run_recording_reliability(ReliabilityRun run, ReliabilityEventCollector& collector,
                                                   ReliabilityReport& report, ReliabilityRunSlots& slots) {
  // The interrupted recording and its recovery come with the interruption case.
  if (run.kind == ReliabilityKind::Interruption) co_return check_failure("not_part_of_this_build");
  auto made = co_await make_reliability_speech(run.root, run.kind, report, run.speaker);
  const ManifestContents manifest = QV_CO_TRY(std::move(made));
  slots.manifest = manifest.manifest_sha256;

  ReliabilityStart start{run.root, run.title, run.account, run.app, run.kind, run.start_limit};
  auto started = co_await start_reliability_recording(std::move(start), collector, report);
  const ReliabilityHandle handle = QV_CO_TRY(std::move(started));
  slots.session = handle.session;
  const ReliabilityInstant run_start = run.clock.now();

  for (std::size_t index = 0; index < manifest.stage_pcm.size(); ++index) {
    StageWindow window{run_start, run.app, run.root, run.account, index, run.kind, manifest.stage_pcm[index], run.clock};
    auto stage = co_await run_reliability_stage(std::move(window), handle, collector, report);
    QV_CO_TRY(std::move(stage));
  }
  auto healthy = co_await check_reliability_capture(run.root, run.account, run.app, handle, run.kind);
  QV_CO_TRY(std::move(healthy));
  report.elapsed_seconds = elapsed_whole_seconds(run_start, run.clock.now());
  if (report.elapsed_seconds < minimum_seconds(run.kind)) co_return check_failure("reliability_duration_not_reached");
  report.continuous_pipeline = true;

  ReliabilityFinish finish{run.root, run.app, run.account, kAllReliabilityCues, std::nullopt, run.finish_limit};
  auto finished = co_await finish_reliability_recording(std::move(finish), handle, collector, report);
  slots.artifacts.push_back(QV_CO_TRY(std::move(finished)));

  auto reread = read_playback_manifest(run.root, run.kind);
  if (!reread) co_return std::unexpected(reread.error());
  if (reread->manifest_sha256 != slots.manifest) co_return check_failure("reliability_manifest_changed");
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
