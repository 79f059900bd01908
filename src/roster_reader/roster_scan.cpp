#include "roster_reader/roster_scan.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/net/url.h"
#include "core/version.h"
#include "roster_reader/accessibility_walk.h"
#include "roster_reader/ax_node.h"
#include "roster_reader/roster_parser.h"

namespace quorvil::roster_reader {
namespace {

using observation::TeamsScan;
using platform::AxElement;
using Reason = observation::ScanUnavailableReason;

constexpr auto kScanBudget = std::chrono::milliseconds(1800);

TeamsScan unavailable(Reason reason) { return observation::UnavailableScan{reason}; }

struct Candidate {
  RosterResult roster;
  int pid = 0;
  AxElement root;
};

// What one scan carries from window to window. A window's step answers the reason that ends
// the scan, or nothing to go on.
struct Scan {
  platform::AccessibilityTree& tree;
  ProgressSink& progress;
  ScanDeadline deadline;
  std::optional<Candidate> candidate;
  bool unsupported_layout = false;
};
using Step = std::optional<Reason>;

bool past(const Scan& scan) { return std::chrono::steady_clock::now() >= scan.deadline; }

Step take_outcome(Scan& scan, int pid, const AxElement& root, WindowOutcome outcome) {
  if (auto* roster = std::get_if<RosterResult>(&outcome)) {
    if (scan.candidate) return Reason::AmbiguousCandidates;
    scan.progress.emit(ProgressStage::ReadingAppVersion);
    scan.candidate = Candidate{std::move(*roster), pid, root};
    return std::nullopt;
  }
  const Reason reason = std::get<Reason>(outcome);
  if (reason == Reason::NoCandidate) return std::nullopt;
  if (reason == Reason::UnsupportedLayout) {
    scan.unsupported_layout = true;
    return std::nullopt;
  }
  return reason;
}

// A browser window: its web area with a Teams address, the walk, the same web area and address
// once more (else the page changed under the walk and the window is skipped), then the roster.
Step scan_browser_window(Scan& scan, int pid, const AxElement& window, WindowProgress at) {
  at.rosters_found = scan.candidate ? 1 : 0;
  at.phase = WindowPhase::WalkingTree;
  scan.progress.emit_window(at);
  std::size_t budget = kWebAreaBudget;
  auto web = find_web_area(scan.tree, window, 0, budget, scan.deadline);
  if (!web || !*web) return std::nullopt;
  auto address = read_teams_web_url(scan.tree, **web);
  if (!address || !*address) return std::nullopt;
  const bool light_meeting = is_light_meeting_address(**address);
  std::size_t counter = 0;
  auto snapshot = walk_tree(scan.tree, **web, 0, counter, scan.deadline);
  if (!snapshot) return snapshot.error();
  std::size_t again_budget = kWebAreaBudget;
  auto again = find_web_area(scan.tree, window, 0, again_budget, scan.deadline);
  if (!again) return again.error();
  if (!*again) return std::nullopt;
  auto again_address = read_teams_web_url(scan.tree, **again);
  if (!again_address) return again_address.error();
  if (!*again_address || **again_address != **address || !(**again == **web)) return std::nullopt;
  snapshot->kind = light_meeting ? AxNodeKind::LightMeetingDocument : AxNodeKind::WebDocument;
  at.phase = WindowPhase::ParsingRoster;
  scan.progress.emit_window(at);
  WindowOutcome outcome =
      validate_tree(*snapshot) ? extract_window_roster(*snapshot) : WindowOutcome(Reason::IncompleteTree);
  return take_outcome(scan, pid, **web, std::move(outcome));
}

// One browser process: its application on the desktop (none: it has no windows there), the
// accessibility switch, then its windows in order.
Step scan_process(Scan& scan, ReaderState& state, const platform::AxProcess& process) {
  if (process.pid < 1) return Reason::NativeFailure;
  auto application = scan.tree.application(process.pid);
  switch (application.code) {
    case platform::AxCode::Success:
      if (!application.value) return Reason::IncompleteTree;
      break;
    case platform::AxCode::NoValue:
      break;
    case platform::AxCode::Disabled:
      return Reason::PermissionRequired;
    default:
      return Reason::IncompleteTree;
  }
  if (past(scan)) return Reason::TimedOut;
  scan.progress.emit(ProgressStage::EnablingWebAccessibility);
  request_web_accessibility(scan.tree, process.pid, state.accessibility_requested);
  if (past(scan)) return Reason::TimedOut;
  if (!application.value) return std::nullopt;
  scan.progress.emit(ProgressStage::EnumeratingWindows);
  auto windows = read_element_list(scan.tree, *application.value, platform::AxList::Windows, false);
  if (!windows) return windows.error();
  for (std::size_t i = 0; i < windows->size(); ++i) {
    const WindowProgress at{.index = i + 1, .total = windows->size()};
    if (auto end = scan_browser_window(scan, process.pid, (*windows)[i], at)) return end;
  }
  return std::nullopt;
}

TeamsScan complete_scan(ReaderState& state, Candidate candidate) {
  auto& surfaces = state.surfaces;
  auto known = std::find_if(surfaces.begin(), surfaces.end(), [&](const auto& surface) {
    return surface.first == candidate.pid && surface.second == candidate.root;
  });
  if (known == surfaces.end()) {
    if (surfaces.size() >= kMaxSurfaces) return unavailable(Reason::IncompleteTree);
    surfaces.emplace_back(candidate.pid, std::move(candidate.root));
    known = surfaces.end() - 1;
  }
  observation::CompleteScan out;
  out.surface = static_cast<std::uint32_t>(known - surfaces.begin()) + 1;
  out.layout = candidate.roster.layout;
  out.build = reader_build();
  out.participants = std::move(candidate.roster.participants);
  out.joined_names = std::move(candidate.roster.joined_names);
  return out;
}

}  // namespace

observation::AppBuild reader_build() {
  return observation::LinuxReaderVersion{std::string(kReaderBuildName), std::string(core::kAppVersion)};
}

TeamsScan scan_request(ReaderState& state, platform::AccessibilityTree& tree, ProgressSink& progress) {
  if (!state.accessibility_ready) {
    progress.emit(ProgressStage::InitializingAccessibility);
    auto ready = init_accessibility(tree);
    if (!ready) return unavailable(ready.error());
    state.accessibility_ready = true;
  }
  return scan_meeting_roster(state, tree, progress);
}

TeamsScan scan_meeting_roster(ReaderState& state, platform::AccessibilityTree& tree, ProgressSink& progress) {
  progress.emit(ProgressStage::DiscoveringTeams);
  // No window on the desktop that a browser may own: nothing runs that a scan could read, and
  // the scan answers as it does with no browser running.
  if (!tree.may_show_candidate_windows()) {
    state.accessibility_requested.clear();
    return unavailable(Reason::NoCandidate);
  }
  const auto processes = tree.processes();
  if (processes.size() > kMaxScannedProcesses) return unavailable(Reason::IncompleteTree);
  std::erase_if(state.accessibility_requested, [&](int pid) {
    return std::none_of(processes.begin(), processes.end(), [&](const auto& process) { return process.pid == pid; });
  });
  Scan scan{tree, progress, std::chrono::steady_clock::now() + kScanBudget};
  for (const auto& process : processes) {
    if (auto end = scan_process(scan, state, process)) return unavailable(*end);
  }
  if (scan.unsupported_layout) return unavailable(Reason::UnsupportedLayout);
  if (!scan.candidate) return unavailable(Reason::NoCandidate);
  return complete_scan(state, std::move(*scan.candidate));
}

bool is_light_meeting_address(std::string_view address) {
  auto url = core::net::parse_url(address);
  if (!url) return false;
  const std::string_view target = url->target;
  return target.substr(0, target.find_first_of("?#")) == "/light-meetings/launch";
}

}  // namespace quorvil::roster_reader
