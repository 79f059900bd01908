// A participant reader supervisor whose reader answers every scan at once with the roster it
// holds (Dana Li, the user, and Sam Roe (Guest)), for observer tests and the observer's
// benchmark. It counts the scans and the polite stops.
#pragma once

#include <atomic>
#include <memory>

#include "observation/reader_supervision.h"

namespace quorvil::testing {

class AnsweringSupervisor final : public observation::ReaderSupervisor {
  struct Worker final : observation::ReaderWorker {
    std::optional<pid_t> pid() const override { return 42; }
  };

 public:
  AnsweringSupervisor() {
    roster.surface = 1;
    roster.build = observation::LinuxReaderVersion{"reader", "1"};
    roster.participants = {{"Dana Li", observation::ParticipantActivity::Active, true, false},
                           {"Sam Roe (Guest)", observation::ParticipantActivity::Inactive, false, false}};
  }
  core::Task<observation::ReaderOutcome<std::unique_ptr<observation::ReaderWorker>>> launch() override {
    co_return std::make_unique<Worker>();
  }
  core::Task<observation::ReaderOutcome<observation::TeamsScan>> scan(observation::ReaderWorker&,
                                                                       std::chrono::milliseconds) override {
    ++scans;
    co_return roster;
  }
  core::Task<observation::ReaderOutcome<void>> force_stop(observation::ReaderWorker&) override {
    co_return observation::ReaderOutcome<void>{};
  }
  core::Task<observation::ReaderOutcome<void>> stop(observation::ReaderWorker&) override {
    ++stops;
    co_return observation::ReaderOutcome<void>{};
  }

  observation::CompleteScan roster;
  std::atomic<int> scans{0};
  std::atomic<int> stops{0};
};

}  // namespace quorvil::testing
