// The pull side of a streamed response: the transfer runs on the blocking pool (or a thread
// of its own, see HttpClientOptions::own_threads) and queues what arrives; the reading task
// takes it chunk by chunk. A bounded queue makes a slow reader slow the transfer down instead
// of filling memory.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <thread>

#include "core/net/curl_transfer.h"
#include "core/net/http_client.h"

namespace quorvil::core::net {

namespace asio = boost::asio;

struct HttpStream::State {
  enum class Kind { Head, Chunk, End, Failure };
  struct Item {
    Kind kind = Kind::Chunk;
    int status = 0;
    HttpHeaders headers;
    std::string data;
    Error error;
  };

  static constexpr std::size_t kMaxQueuedBytes = 1u << 20;

  State(asio::io_context::executor_type executor, std::shared_ptr<void> context)
      : context(std::move(context)), signal(executor, 1) {}

  // Whether a pushed item waits for room: a final item never does, so that the transfer
  // thread always gets free.
  enum class Push { WaitForRoom, Final };

  // Producer side (the transfer thread). Waits while the queue is full; false once the
  // reader is gone.
  bool push(Item item, Push how = Push::WaitForRoom) {
    const bool final = how == Push::Final;
    {
      std::unique_lock lock(mutex);
      if (!final) space.wait(lock, [&] { return cancel.cancelled() || queued_bytes < kMaxQueuedBytes; });
      if (cancel.cancelled() && !final) return false;
      queued_bytes += item.data.size();
      items.push_back(std::move(item));
    }
    signal.try_send(boost::system::error_code{});
    return true;
  }

  std::optional<Item> try_pop() {
    std::lock_guard lock(mutex);
    if (items.empty()) return std::nullopt;
    Item item = std::move(items.front());
    items.pop_front();
    queued_bytes -= item.data.size();
    space.notify_one();
    return item;
  }

  void stop() {
    cancel.cancel();
    { std::lock_guard lock(mutex); }
    space.notify_all();
  }

  // The transfer's thread may hold the last reference after the run time is gone: the context
  // stays until the channel below, made on it, is destroyed.
  std::shared_ptr<void> context;
  CancelToken cancel;
  std::mutex mutex;
  std::condition_variable space;
  std::deque<Item> items;
  std::size_t queued_bytes = 0;
  // Rings when an item was queued; one pending ring is enough since the reader drains all.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> signal;
  // The end of the body or the failure, answered again to every later read.
  std::optional<Item> terminal;
};

namespace {

// Ends the transfer when the task that opens the stream goes away before handing it over.
struct StopUnlessReleased {
  std::shared_ptr<HttpStream::State> state;
  ~StopUnlessReleased() {
    if (state) state->stop();
  }
};

}  // namespace

Task<Result<HttpStream>> HttpClient::open_stream(HttpRequest request) {
  using Item = HttpStream::State::Item;
  using Kind = HttpStream::State::Kind;
  using Push = HttpStream::State::Push;
  auto impl = m_impl;
  auto state = std::make_shared<HttpStream::State>(impl->runtime->executor(), impl->runtime->hold_context());
  StopUnlessReleased guard{state};

  std::optional<CancelToken::Registration> outside;
  if (request.cancel) {
    std::weak_ptr<HttpStream::State> weak = state;
    outside = request.cancel->on_cancel([weak] {
      if (auto alive = weak.lock()) alive->stop();
    });
  }
  auto transfer = [impl, state, request = std::move(request), outside = std::move(outside)]() mutable {
    TransferHooks hooks;
    hooks.on_head = [&](int status, const HttpHeaders& headers) {
      state->push(Item{Kind::Head, status, headers, {}, {}}, Push::Final);
    };
    hooks.on_chunk = [&](std::string_view chunk) {
      return state->push(Item{Kind::Chunk, 0, {}, std::string(chunk), {}});
    };
    auto result = perform_transfer(*impl, request, state->cancel, hooks);
    if (result) {
      state->push(Item{Kind::End, 0, {}, {}, {}}, Push::Final);
    } else {
      state->push(Item{Kind::Failure, 0, {}, {}, std::move(result).error()}, Push::Final);
    }
  };
  if (impl->options.own_threads) {
    std::thread(std::move(transfer)).detach();
  } else {
    asio::post(impl->runtime->blocking_executor(), std::move(transfer));
  }

  while (true) {
    if (auto item = state->try_pop()) {
      if (item->kind == Kind::Head) {
        guard.state.reset();
        co_return HttpStream(item->status, std::move(item->headers), std::move(state));
      }
      if (item->kind == Kind::Failure) co_return std::unexpected(std::move(item->error));
      continue;
    }
    co_await state->signal.async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

HttpStream::HttpStream(int status, HttpHeaders headers, std::shared_ptr<State> state)
    : m_status(status), m_headers(std::move(headers)), m_state(std::move(state)) {}

HttpStream::HttpStream(HttpStream&&) noexcept = default;

HttpStream& HttpStream::operator=(HttpStream&& other) noexcept {
  if (this != &other) {
    cancel();
    m_status = other.m_status;
    m_headers = std::move(other.m_headers);
    m_state = std::move(other.m_state);
  }
  return *this;
}

HttpStream::~HttpStream() { cancel(); }

void HttpStream::cancel() {
  if (m_state) m_state->stop();
}

Task<Result<std::optional<std::string>>> HttpStream::next() { return next(std::chrono::milliseconds::max()); }

Task<Result<std::optional<std::string>>> HttpStream::next(std::chrono::milliseconds wait) {
  using namespace asio::experimental::awaitable_operators;
  auto state = m_state;
  if (!state) co_return fail("the stream is not open", std::string(kErrorFailed));
  auto answer = [](const State::Item& item) -> Result<std::optional<std::string>> {
    if (item.kind == State::Kind::Failure) return std::unexpected(item.error);
    return std::nullopt;
  };
  const bool bounded = wait != std::chrono::milliseconds::max();
  const auto deadline = std::chrono::steady_clock::now() + (bounded ? wait : std::chrono::milliseconds(0));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    if (state->terminal) co_return answer(*state->terminal);
    if (auto item = state->try_pop()) {
      switch (item->kind) {
        case State::Kind::Chunk:
          co_return std::move(item->data);
        case State::Kind::End:
        case State::Kind::Failure:
          state->terminal = std::move(*item);
          co_return answer(*state->terminal);
        case State::Kind::Head:
          continue;
      }
    }
    if (!bounded) {
      co_await state->signal.async_receive(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      co_return fail(fmt::format("no data within {} ms", wait.count()), std::string(kErrorTimeout));
    }
    timer.expires_at(deadline);
    co_await (state->signal.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

}  // namespace quorvil::core::net
