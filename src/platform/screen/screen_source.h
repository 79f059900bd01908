// The desktop's screen as a capture sees it: its displays, the windows that can be captured
// with their owners, and images of a display or of one window. An X11 backend (linux/) and a
// scripted one for tests (fake/) implement it; what the images are used for is the visual
// context's affair.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorvil::platform {

enum class ScreenFailureKind {
  // The request or its configuration was refused (a window or size that no longer fits).
  InvalidConfiguration,
  // No display, or the display lacks what the capture needs.
  ContentUnavailable,
  // Reading the screen is not allowed (a Wayland session, an untrusted client).
  PermissionDenied,
  // The display did not answer before the deadline.
  Timeout,
  // The image was of another size than asked for: the display changed meanwhile.
  SizeChanged,
  // The program's own windows are on the display and cannot be left out of its image.
  OwnWindowsShown,
  Other,
};

struct ScreenFailure {
  ScreenFailureKind kind = ScreenFailureKind::Other;
  // What the display said, for the log only.
  std::string detail;
};

template <class T>
using ScreenResult = std::expected<T, ScreenFailure>;

using ScreenDeadline = std::chrono::steady_clock::time_point;

// One display: `id` never 0; position in points (the desktop's coordinates), size in pixels.
struct ScreenDisplay {
  std::uint32_t id = 0;
  double x = 0;
  double y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const ScreenDisplay&) const = default;
};

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The program a window belongs to.
struct ScreenWindowOwner {
  std::int32_t pid = 0;
  // The process's executable file name; empty when it cannot be read.
  std::string bundle_id;
  std::string app_name;
  bool operator==(const ScreenWindowOwner&) const = default;
};

// A top-level window: layer 0 for a normal one; its frame in the desktop's coordinates.
struct ScreenWindow {
  std::uint32_t id = 0;
  int layer = 0;
  bool on_screen = false;
  ScreenRect frame;
  std::optional<ScreenWindowOwner> owner;
  // The title's bytes as the program set them (not checked); none when it set none.
  std::optional<std::string> title;
  // The level the program asked for (the window property _QUORVIL_WINDOW_LEVEL); 0 when none.
  std::int32_t level = 0;
  bool operator==(const ScreenWindow&) const = default;
};

// What can be captured now: displays and windows in the desktop's order, the windows' ids
// from front to back, and the process of the window that has the focus.
struct ScreenContent {
  std::vector<ScreenDisplay> displays;
  std::vector<ScreenWindow> windows;
  std::vector<std::uint32_t> front_to_back;
  std::optional<std::int32_t> frontmost_pid;
};

// B, G, R, A bytes, rows top to bottom without padding.
struct ScreenImage {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An icon's pixels as the program gave them: RGBA bytes, rows top to bottom.
struct ScreenIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // A Wayland session: other programs' windows cannot be read, and nothing is connected.
  virtual bool wayland_session() const = 0;
  // Whether the screen can be read now, without asking anyone.
  virtual bool capture_allowed() = 0;
  virtual ScreenResult<std::vector<ScreenDisplay>> displays() = 0;
  virtual ScreenResult<ScreenContent> content(ScreenDeadline deadline) = 0;
  // What `content` says of one window, asking nothing about the others: the displays, the
  // order front to back, and `window` when the window manager lists it (an id of more than 32
  // bits lists none); the frontmost process only when `window` has the focus.
  virtual ScreenResult<ScreenContent> window_content(std::uint64_t window, ScreenDeadline deadline) = 0;
  // The stamp of a running process's start; none when it is gone.
  virtual std::optional<std::uint64_t> launch_stamp(std::int32_t pid) = 0;
  // The display's pixels with the pointer drawn in; with `exclude_own`, the windows of
  // process `own_pid` are left out (what lies below them shows instead). The image is written
  // into `spare` (the bytes of an image no longer wanted, or none) when it has room: a capture
  // loop that hands its last buffer back maps no new one.
  virtual ScreenResult<ScreenImage> capture_display(const ScreenDisplay& display, bool exclude_own,
                                                    std::int32_t own_pid, ScreenDeadline deadline,
                                                    std::vector<std::uint8_t> spare) = 0;
  // The window's own pixels in `crop` (points of the window, from its top left corner) as an
  // image of `width` × `height`, even where other windows cover it; without the pointer. Into
  // `spare` as above.
  virtual ScreenResult<ScreenImage> capture_window(std::uint32_t window, ScreenRect crop, std::uint32_t width,
                                                   std::uint32_t height, ScreenDeadline deadline,
                                                   std::vector<std::uint8_t> spare) = 0;
  // The window's icons, largest first; none when it has none.
  virtual std::vector<ScreenIcon> window_icons(std::uint32_t window, ScreenDeadline deadline) = 0;
};

}  // namespace quorvil::platform
