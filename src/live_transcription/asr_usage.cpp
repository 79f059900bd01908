/*
 * Turns the end of a realtime connection into one usage report to the product server.
 * `settle_when_closed` wraps an open socket in a `SettlingSocket`, which passes traffic through to
 * the inner one and starts timing at its own construction. The end of `close`, or else the
 * destructor, takes the shared settled flag and reports the whole seconds open through
 * `report_asr_usage`. The same function serves a release, where the caller passes 0 seconds.
 */
#include "live_transcription/asr_usage.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/log.h"

namespace quorvil::live_transcription {
namespace {

using Clock = std::chrono::steady_clock;

// Adding 999 before dividing rounds a started second up: 1 ms gives 1, 1000 ms gives 1, 1001 ms
// gives 2. Less than a whole millisecond gives 0.
std::uint64_t whole_seconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return elapsed <= 0 ? 0 : static_cast<std::uint64_t>((elapsed + 999) / 1000);
}

// Settles once, whichever of close and destruction comes first.
class SettlingSocket : public LiveAsrSocket {
 public:
  SettlingSocket(std::shared_ptr<LiveAsrSocket> inner, UsageAccount account, std::int64_t reservation)
      : m_inner(std::move(inner)), m_account(std::move(account)), m_reservation(reservation) {}

  ~SettlingSocket() override {
    // `exchange` returns the old value, so whichever path sets the flag first reports and the
    // other stops here.
    if (m_settled.exchange(true)) return;
    // A destructor cannot await, so the report runs as a task of its own. It receives copies
    // because this object is gone before the task ends.
    core::Runtime::global().spawn(settle_later(m_account, m_reservation, whole_seconds_since(m_opened)));
  }

  core::Task<SendOutcome> send_text(std::string text, std::chrono::milliseconds limit, std::string& error) override {
    co_return co_await m_inner->send_text(std::move(text), limit, error);
  }

  core::Task<SocketMessage> receive() override { co_return co_await m_inner->receive(); }

  core::Task<void> close(std::chrono::milliseconds limit) override {
    co_await m_inner->close(limit);
    // Claimed after the inner close returns: if this coroutine is dropped while waiting there, the
    // destructor still settles. A second `close` reaches the inner socket again but reports
    // nothing.
    if (m_settled.exchange(true)) co_return;
    auto status = co_await report_asr_usage(m_account, m_reservation, whole_seconds_since(m_opened));
    (void)status;
  }

 private:
  static core::Task<void> settle_later(UsageAccount account, std::int64_t reservation, std::uint64_t seconds) {
    auto status = co_await report_asr_usage(std::move(account), reservation, seconds);
    (void)status;
  }

  std::shared_ptr<LiveAsrSocket> m_inner;
  UsageAccount m_account;
  std::int64_t m_reservation;
  Clock::time_point m_opened = Clock::now();
  std::atomic<bool> m_settled{false};
};

}  // namespace

std::string usage_request_address(std::string_view server_base) {
  while (!server_base.empty() && server_base.back() == '/') server_base.remove_suffix(1);
  // A base of "host//" gives "host/api/elevenlabs/usage".
  return fmt::format("{}/api/elevenlabs/usage", server_base);
}

std::string usage_request_body(std::int64_t reservation, std::uint64_t seconds_used) {
  // The ordered variant keeps the keys as inserted; plain `json` would sort them by name.
  nlohmann::ordered_json body;
  body["reservation_id"] = reservation;
  body["seconds_used"] = seconds_used;
  return body.dump();
}

core::Task<core::Status> report_asr_usage(UsageAccount account, std::int64_t reservation, std::uint64_t seconds_used) {
  const std::string id = std::to_string(reservation);
  const std::string seconds = std::to_string(seconds_used);
  // Calling an empty `std::function` throws, so a missing poster becomes an error result first.
  if (!account.post) co_return core::fail("no way to report usage");
  auto reply = co_await account.post(usage_request_address(account.server_base), account.bearer,
                                     usage_request_body(reservation, seconds_used));
  std::string failure;
  // A request that could not be made and a refusing status share one failure text, and so one log
  // line and one return.
  if (!reply) {
    failure = reply.error().message;
  } else if (reply->status < 200 || reply->status > 299) {
    failure = fmt::format("status {}", reply->status);
  }
  if (!failure.empty()) {
    core::log::warn("live_asr", fmt::format("[live_asr] reservation settlement failed: {}", failure),
                    {{"reservation", id}, {"seconds_used", seconds}});
    co_return core::fail(std::move(failure));
  }
  core::log::info("live_asr", seconds_used == 0 ? "[live_asr] reservation released" : "[live_asr] reservation settled",
                  {{"reservation", id}, {"seconds_used", seconds}});
  co_return core::ok();
}

std::shared_ptr<LiveAsrSocket> settle_when_closed(std::shared_ptr<LiveAsrSocket> socket, UsageAccount account,
                                                  std::int64_t reservation) {
  return std::make_shared<SettlingSocket>(std::move(socket), std::move(account), reservation);
}

}  // namespace quorvil::live_transcription
