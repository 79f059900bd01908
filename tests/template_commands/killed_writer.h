// The kill tests' writer: a child process that writes for ever, killed at any moment of its
// work, so that the test can check what it left.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace quorvil::template_commands {

// Starts a child that calls `write_once` for ever, its argument turning from `first` to the other
// and back, and kills it once it has begun, from at once to a few writes in (`random` draws the
// moment below 3 ms).
inline ::testing::AssertionResult kill_amid_writes(std::mt19937& random, bool first,
                                                   const std::function<void(bool)>& write_once) {
  int ready[2];
  if (::pipe(ready) != 0) return ::testing::AssertionFailure() << "no pipe for the writer";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return ::testing::AssertionFailure() << "the writer did not start";
  }
  if (child == 0) {
    ::close(ready[0]);
    (void)::write(ready[1], "r", 1);
    for (bool value = first;; value = !value) write_once(value);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool began = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (began) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  ::kill(child, SIGKILL);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "the writer was not reaped";
  if (!began) return ::testing::AssertionFailure() << "the writer never began";
  return ::testing::AssertionSuccess();
}

}  // namespace quorvil::template_commands
