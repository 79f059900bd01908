// One request/reply exchange with the reader child and its log lines.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <limits>

#include "capture/meeting_observation.h"
#include "core/ids.h"
#include "core/log.h"
#include "roster_reader/reader_supervisor.h"

namespace quorvil::roster_reader {
namespace {

namespace asio = boost::asio;
using Clock = SupervisorSettings::Clock;
constexpr std::string_view kReaderExchangeLog = "quorvil::roster_reader::supervisor";
constexpr std::array<std::string_view, 4> kOperationLogNames = {"Hello", "Scan", "CaptureScan", "Stop"};
constexpr std::array<std::string_view, 9> kStageLogNames = {
    "InitializingAccessibility", "DiscoveringTeams", "EnablingWebAccessibility", "EnumeratingWindows", "Window",
    "NoCandidate",               "ReadingAppVersion", "PackingReplay",          "WritingReply"};

std::unexpected<ReaderFailure> failed(ReaderFailure reason) { return std::unexpected(reason); }

std::string_view operation_name(Operation operation) { return kOperationLogNames[static_cast<std::size_t>(operation)]; }

bool is_native_stage(const WorkerProgress& progress) {
  return progress.stage != ProgressStage::PackingReplay && progress.stage != ProgressStage::WritingReply;
}

// Reads reply lines until the final one; every failure sets its phase first.
core::Task<ReaderOutcome<Response>> read_final_reply(ReaderProcess& worker, const Request& request) {
  std::size_t progress_replies = 0;
  std::string line;
  for (;;) {
    auto step = worker.reply_reader.take(line);
    if (step == FrameBuffer::Step::Oversize) {
      worker.phase = "oversize_frame";
      co_return failed(ReaderFailure::Protocol);
    }
    if (step == FrameBuffer::Step::NeedBytes) {
      if (!line.empty()) worker.phase = "reading_partial_frame";
      auto space = worker.reply_reader.space();
      auto [error, got] = co_await worker.reply_pipe.async_read_some(asio::buffer(space.data(), space.size()),
                                                                     asio::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted) co_return failed(ReaderFailure::TimedOut);
      if (got > 0) {
        worker.reply_reader.received(got);
      } else if (error == asio::error::eof) {
        worker.phase = "reply_pipe_closed";
        co_return failed(ReaderFailure::Transport);
      } else {
        worker.phase = "read_pipe_error";
        co_return failed(ReaderFailure::Transport);
      }
      continue;
    }
    auto reply = read_reply(line);
    line.clear();
    if (!reply) {
      worker.phase = "malformed_frame";
      co_return failed(ReaderFailure::Protocol);
    }
    if (reply->version != kProtocolVersion || reply->sequence != request.sequence || reply->token != request.token) {
      worker.phase = "reply_binding_mismatch";
      co_return failed(ReaderFailure::Protocol);
    }
    if (auto* progress = std::get_if<ProgressResponse>(&reply->response)) {
      ++progress_replies;
      const bool scanning = request.operation == Operation::Scan || request.operation == Operation::CaptureScan;
      if (!scanning || progress_replies > kProgressRepliesPerRequest) {
        worker.phase = "unexpected_progress";
        co_return failed(ReaderFailure::Protocol);
      }
      worker.worker_stage = progress->progress;
      if (is_native_stage(progress->progress)) worker.native_stage = progress->progress;
      worker.phase = "waiting_for_reply";
      continue;
    }
    if (worker.reply_reader.buffered() > 0) {
      worker.phase = "extra_reply_data";
      co_return failed(ReaderFailure::Protocol);
    }
    co_return std::move(reply->response);
  }
}

core::Task<ReaderOutcome<Response>> write_and_read(ReaderProcess& worker, const Request& request,
                                                   const std::string& frame) {
  worker.phase = "writing_request";
  if (!worker.request_pipe) co_return failed(ReaderFailure::Transport);
  auto [error, written] =
      co_await asio::async_write(*worker.request_pipe, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
  if (error == asio::error::operation_aborted) co_return failed(ReaderFailure::TimedOut);
  if (error || written != frame.size()) co_return failed(ReaderFailure::Transport);
  worker.phase = "waiting_for_reply";
  auto reply = co_await read_final_reply(worker, request);
  co_return reply;
}

// The exchange's steps raced against its deadline (none when start + duration overflows).
core::Task<ReaderOutcome<Response>> within_deadline(ReaderProcess& worker, const Request& request,
                                                    const std::string& frame, std::chrono::milliseconds duration) {
  const auto now = Clock::now();
  if (duration > Clock::time_point::max() - now) {
    auto unbounded = co_await write_and_read(worker, request, frame);
    co_return unbounded;
  }
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, now + duration);
  auto race = write_and_read(worker, request, frame) || timer.async_wait(asio::as_tuple(asio::use_awaitable));
  auto outcome = co_await std::move(race);
  if (outcome.index() == 1) co_return failed(ReaderFailure::TimedOut);
  co_return std::move(std::get<0>(outcome));
}

bool fits_operation(const Response& response, Operation operation) {
  switch (operation) {
    case Operation::Hello: {
      const auto* hello = std::get_if<HelloResponse>(&response);
      return hello && hello->adapter == capture::kSelectorSetIdentifier && !hello->qualified;
    }
    case Operation::Scan: {
      const auto* scan = std::get_if<ScanResponse>(&response);
      return scan && observation::validate_teams_scan(scan->result);
    }
    case Operation::CaptureScan: {
      const auto* scan = std::get_if<CapturedScanResponse>(&response);
      return scan && observation::validate_teams_scan(scan->result);
    }
    case Operation::Stop:
      return std::holds_alternative<StoppedResponse>(response);
  }
  return false;
}

std::uint64_t whole_ms(Clock::time_point from, Clock::time_point to) {
  if (to < from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

std::string pid_text(std::optional<pid_t> pid) { return pid ? std::to_string(*pid) : std::string(); }

struct ExchangeNote {
  Operation operation;
  std::uint64_t sequence;
  std::optional<pid_t> pid;
  Clock::time_point start;
  std::chrono::milliseconds duration;
};

void log_failure(ReaderProcess& worker, const ExchangeNote& note, ReaderFailure reason) {
  std::string exit_code;
  if (auto ended = worker.poll_exit(); ended && ended->signal == 0 && ended->code >= 0) {
    exit_code = std::to_string(ended->code);
  }
  core::log::warn(kReaderExchangeLog, "Teams accessibility worker reply failed",
                  {{"operation", operation_name(note.operation)},
                   {"sequence", note.sequence},
                   {"worker_pid", pid_text(note.pid)},
                   {"phase", worker.phase},
                   {"reason", observation::kReaderFailureNames[static_cast<std::size_t>(reason)]},
                   {"exit_code", exit_code},
                   {"worker_stage", stage_log_text(worker.worker_stage)},
                   {"native_stage", stage_log_text(worker.native_stage)},
                   {"elapsed_ms", whole_ms(note.start, worker.settings->now())},
                   {"deadline_ms", static_cast<std::uint64_t>(note.duration.count())}});
}

void note_scan_result(ReaderProcess& worker, const ExchangeNote& note, const observation::TeamsScan& scan) {
  const auto* unavailable = std::get_if<observation::UnavailableScan>(&scan);
  if (!unavailable) {
    worker.last_no_candidate_note.reset();
    return;
  }
  const auto now = worker.settings->now();
  using Reason = observation::ScanUnavailableReason;
  switch (unavailable->reason) {
    case Reason::NoCandidate: {
      if (!worker.native_stage || worker.native_stage->stage != ProgressStage::NoCandidate) return;
      if (!should_log_no_candidate(worker.last_no_candidate_note, *worker.native_stage, now)) return;
      const auto& counts = worker.native_stage->counts;
      core::log::info(kReaderExchangeLog, "Teams accessibility scan found no meeting candidate",
                      {{"operation", operation_name(note.operation)},
                       {"sequence", note.sequence},
                       {"worker_pid", pid_text(note.pid)},
                       {"elapsed_ms", whole_ms(note.start, now)},
                       {"teams_processes", counts.teams_processes},
                       {"eligible_windows", counts.eligible_windows},
                       {"marker_misses", counts.marker_misses},
                       {"marker_search_failures", counts.marker_search_failures},
                       {"parsed_without_roster", counts.parsed_without_roster}});
      worker.last_no_candidate_note = NoCandidateNote{*worker.native_stage, now};
      return;
    }
    case Reason::IncompleteTree:
    case Reason::NativeFailure:
    case Reason::TimedOut: {
      constexpr std::array<std::string_view, 3> kNames = {"IncompleteTree", "NativeFailure", "TimedOut"};
      const auto name = kNames[static_cast<std::size_t>(unavailable->reason) - static_cast<std::size_t>(Reason::IncompleteTree)];
      core::log::warn(kReaderExchangeLog, "Teams accessibility worker returned an unavailable scan",
                      {{"operation", operation_name(note.operation)},
                       {"sequence", note.sequence},
                       {"worker_pid", pid_text(note.pid)},
                       {"reason", name},
                       {"native_stage", stage_log_text(worker.native_stage)},
                       {"elapsed_ms", whole_ms(note.start, now)}});
      return;
    }
    default:
      return;
  }
}

}  // namespace

core::Task<ReaderOutcome<Response>> exchange_with_worker(ReaderProcess& worker, Operation operation,
                                                         std::chrono::milliseconds duration) {
  if (worker.stopped) co_return failed(ReaderFailure::Transport);
  if (worker.sequence == std::numeric_limits<std::uint64_t>::max()) co_return failed(ReaderFailure::Protocol);
  auto token = core::new_entropy_uuid_hex();
  if (!token) co_return failed(ReaderFailure::Protocol);
  Request request{.sequence = ++worker.sequence, .token = std::move(*token), .operation = operation};
  const std::string frame = encode_request(request);
  const ExchangeNote note{operation, request.sequence, worker.pid(), worker.settings->now(), duration};
  worker.worker_stage.reset();
  worker.native_stage.reset();
  auto response = co_await within_deadline(worker, request, frame, duration);
  if (response && !fits_operation(*response, operation)) {
    worker.phase = "unexpected_response";
    response = failed(ReaderFailure::Protocol);
  }
  if (!response) {
    log_failure(worker, note, response.error());
    co_return response;
  }
  if (const auto* scan = std::get_if<ScanResponse>(&*response)) note_scan_result(worker, note, scan->result);
  if (const auto* scan = std::get_if<CapturedScanResponse>(&*response)) note_scan_result(worker, note, scan->result);
  co_return response;
}

bool should_log_no_candidate(const std::optional<NoCandidateNote>& note, const WorkerProgress& stage,
                             Clock::time_point now) {
  if (!note || note->stage.stage != stage.stage) return true;
  const bool same = stage.stage == ProgressStage::Window     ? note->stage.window == stage.window
                    : stage.stage == ProgressStage::NoCandidate ? note->stage.counts == stage.counts
                                                                : true;
  if (!same) return true;
  return now >= note->at && now - note->at >= std::chrono::seconds(30);
}

std::string stage_log_text(const std::optional<WorkerProgress>& stage) {
  if (!stage) return "None";
  const auto name = kStageLogNames[static_cast<std::size_t>(stage->stage)];
  if (stage->stage == ProgressStage::Window) {
    const auto& w = stage->window;
    return fmt::format("Some(Window {{ index: {}, total: {}, rosters_found: {}, phase: {} }})", w.index, w.total,
                       w.rosters_found, kWindowPhaseNames[static_cast<std::size_t>(w.phase)]);
  }
  if (stage->stage == ProgressStage::NoCandidate) {
    const auto& c = stage->counts;
    return fmt::format(
        "Some(NoCandidate {{ teams_processes: {}, eligible_windows: {}, marker_misses: {}, marker_search_failures: {}, "
        "parsed_without_roster: {} }})",
        c.teams_processes, c.eligible_windows, c.marker_misses, c.marker_search_failures, c.parsed_without_roster);
  }
  return fmt::format("Some({})", name);
}

}  // namespace quorvil::roster_reader
