// The top-level windows of the desktop's programs, as the window manager lists them: which
// process each belongs to and its title. Used to name what a meeting app shows; an X11
// backend (linux/) and a scripted one for tests (fake/) implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvil::platform {

struct ClientWindow {
  std::int32_t pid = 0;
  // The title's bytes as the program set them (not checked); empty when it set none.
  std::string title;
  bool operator==(const ClientWindow&) const = default;
};

// The longest title read, in bytes: more than 512 UTF-16 units in any case.
inline constexpr std::size_t kMaxTitleBytes = 2052;
inline constexpr std::size_t kMaxClientWindows = 4096;

class WindowList {
 public:
  virtual ~WindowList() = default;
  // Whether other programs' windows can be read now: the display answers.
  virtual bool access() = 0;
  // The viewable normal windows of the processes `pids`, in the window manager's order;
  // none when there is no list or it holds more than 4,096 windows.
  virtual std::optional<std::vector<ClientWindow>> client_windows(const std::unordered_set<std::int32_t>& pids) = 0;
  // The processes that own a window of the window manager's list, shown or not (minimised, on
  // another workspace, of any type); none when there is no list or it holds more than 4,096
  // windows.
  virtual std::optional<std::unordered_set<std::int32_t>> window_owners() = 0;

  // Whether what the last listing showed may have changed since, and how to learn of a change.
  struct ChangeWatch {
    // The display told of a change since the last listing.
    bool changed = false;
    // Readable once the display tells of a change (then ask again); -1 when no event keeps the
    // last listing current, and it is asked for again to learn of changes.
    int descriptor = -1;
  };
  virtual ChangeWatch watch_changes() { return {}; }
  // Lets the display go until the next question: it tells of nothing meanwhile.
  virtual void close() {}
};

}  // namespace quorvil::platform
