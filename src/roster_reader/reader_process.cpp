#include "roster_reader/reader_process.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/meeting_observation.h"
#include "roster_reader/frame_reader.h"
#include "roster_reader/reader_protocol.h"

namespace quorvil::roster_reader {
namespace {

constexpr std::size_t kInputThreadStack = 2 * 1024 * 1024;

// What both threads share; it lives as long as the longer-lived of them.
struct Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Request> requests;
  bool closed = false;
  std::atomic<bool> request_in_flight{false};
  int in_fd = -1;

  void push(Request request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }
    arrived.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    arrived.notify_one();
  }
  // The next request, or nothing once the input has ended and every request was taken.
  std::optional<Request> receive() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return closed || !requests.empty(); });
    if (requests.empty()) return std::nullopt;
    Request out = std::move(requests.front());
    requests.pop_front();
    return out;
  }
};

// A request that breaks the protocol ends the process at once, without a reply.
[[noreturn]] void end_on_fault() { std::_Exit(2); }

// The input thread: frames from standard input, each checked in order (form, version,
// sequence, token, nothing in flight) before the main thread gets it.
void read_request_lines(Channel& channel) {
  FrameReader reader(channel.in_fd);
  std::uint64_t last_sequence = 0;
  for (;;) {
    auto event = reader.next();
    if (event.kind == FrameEvent::Kind::End || (event.kind == FrameEvent::Kind::ReadFailed && event.error == EBADF)) {
      channel.close();
      return;
    }
    if (event.kind != FrameEvent::Kind::Line) end_on_fault();
    auto request = read_request(event.line);
    if (!request || request->version != kProtocolVersion || request->sequence <= last_sequence ||
        !is_request_token(request->token)) {
      end_on_fault();
    }
    if (channel.request_in_flight.exchange(true)) end_on_fault();
    last_sequence = request->sequence;
    channel.push(std::move(*request));
  }
}

void* input_thread_main(void* arg) {
  auto channel = std::unique_ptr<std::shared_ptr<Channel>>(static_cast<std::shared_ptr<Channel>*>(arg));
  read_request_lines(**channel);
  return nullptr;
}

bool start_input_thread(const std::shared_ptr<Channel>& channel) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kInputThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* arg = new std::shared_ptr<Channel>(channel);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, input_thread_main, arg) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete arg;
  return started;
}

}  // namespace

int run_reader_process(int in_fd, int out_fd, const ScanFunction& scan) {
  auto channel = std::make_shared<Channel>();
  channel->in_fd = in_fd;
  if (!start_input_thread(channel)) return 2;
  for (;;) {
    auto request = channel->receive();
    if (!request) return 0;
    ProgressSink progress(out_fd, request->sequence, request->token);
    Response response;
    switch (request->operation) {
      case Operation::Hello:
        response = HelloResponse{std::string(capture::kSelectorSetIdentifier), false};
        break;
      case Operation::Scan: {
        auto result = scan(progress);
        progress.emit(ProgressStage::WritingReply);
        response = ScanResponse{std::move(result)};
        break;
      }
      case Operation::CaptureScan:
        return 2;
      case Operation::Stop:
        response = StoppedResponse{};
        break;
    }
    auto frame = encode_reader_message(
        Reply{.sequence = request->sequence, .token = std::move(request->token), .response = std::move(response)});
    if (!frame) return 2;
    channel->request_in_flight.store(false, std::memory_order_release);
    if (!write_frame(out_fd, *frame)) return 2;
    if (request->operation == Operation::Stop) return 0;
  }
}

}  // namespace quorvil::roster_reader
