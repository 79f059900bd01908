#include "core/alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/runtime.h"

namespace quorvil::core {
namespace detail {

namespace asio = boost::asio;

// The kernel timer is read through the run time's reactor: it becomes readable when its
// instant passes, and moving it before then makes it unreadable again, so a read that was
// waiting just goes on waiting. Without a kernel timer (the process is out of descriptors) a
// steady timer on the strand stands in, which then costs the wake-ups of a timer.
struct AlarmState : std::enable_shared_from_this<AlarmState> {
  explicit AlarmState(std::function<void()> action)
      : on_due(std::move(action)),
        strand(asio::make_strand(Runtime::global().executor())),
        descriptor(strand),
        stand_in(strand) {}

  const std::function<void()> on_due;
  asio::strand<asio::io_context::executor_type> strand;
  // Guards the kernel timer's number against its closing.
  std::mutex mutex;
  int fd = -1;
  bool closed = false;
  // Used on the strand only.
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer stand_in;
  std::uint64_t expirations = 0;

  void open() {
    const int made = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (made < 0) return;
    boost::system::error_code ec;
    descriptor.assign(made, ec);
    if (ec) {
      ::close(made);
      return;
    }
    fd = made;
    asio::post(strand, [self = shared_from_this()] { self->watch(); });
  }

  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }

  void watch() {
    descriptor.async_read_some(asio::buffer(&expirations, sizeof expirations),
                               [self = shared_from_this()](boost::system::error_code ec, std::size_t got) {
                                 if (ec) return;  // closed
                                 if (got == sizeof self->expirations && !self->is_closed()) self->on_due();
                                 self->watch();
                               });
  }

  // Called with the mutex held.
  void move_kernel_timer(std::optional<Alarm::Clock::time_point> due) {
    itimerspec spec{};
    if (due) {
      // The steady clock is the monotonic clock; an instant at or before its start is "now".
      const auto since_start = std::max<Alarm::Clock::duration>(due->time_since_epoch(), std::chrono::nanoseconds(1));
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_start);
      spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
      spec.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since_start - seconds).count());
    }
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  void move_stand_in(std::optional<Alarm::Clock::time_point> due) {
    asio::post(strand, [self = shared_from_this(), due] {
      self->stand_in.cancel();
      if (!due) return;
      self->stand_in.expires_at(*due);
      self->stand_in.async_wait([self](boost::system::error_code ec) {
        if (!ec && !self->is_closed()) self->on_due();
      });
    });
  }

  void move(std::optional<Alarm::Clock::time_point> due) {
    std::lock_guard lock(mutex);
    if (closed) return;
    if (fd >= 0) {
      move_kernel_timer(due);
    } else {
      move_stand_in(due);
    }
  }
};

}  // namespace detail

Alarm::Alarm(std::function<void()> on_due) : m_state(std::make_shared<detail::AlarmState>(std::move(on_due))) {
  m_state->open();
}

Alarm::~Alarm() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
  }
  boost::asio::post(m_state->strand, [state = m_state] {
    boost::system::error_code ignored;
    state->descriptor.close(ignored);
    state->stand_in.cancel();
  });
}

void Alarm::set(Clock::time_point due) { m_state->move(due); }
void Alarm::clear() { m_state->move(std::nullopt); }

}  // namespace quorvil::core
