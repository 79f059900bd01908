// The desktop's accessibility tree as the participant reader reads it: the browsers' processes,
// their windows and the accessible objects under them, one strict call at a time. Every call
// answers one of the result codes the reader's walk maps (success with or without a value, no
// value, unsupported, the interface disabled, any other failure); texts come as the interface
// gave them and the walk checks them. linux/ reads AT-SPI, fake/ a JSON tree fixture.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvil::platform {

enum class AxCode : std::uint8_t {
  Success,      // the call answered; a missing value then means the tree was not complete
  NoValue,      // the attribute is absent
  Unsupported,  // the element has no such attribute
  Disabled,     // the accessibility interface does not answer this process
  Failed,       // any other failure
};

template <class T>
struct AxAnswer {
  AxCode code = AxCode::Failed;
  std::optional<T> value;
};

// One accessible object, or one text run of an object (`run` from 1; 0 for the object
// itself). Two elements are the same when bus name, object path and run are.
struct AxElement {
  std::string bus_name;
  std::string path;
  std::uint32_t run = 0;
  std::shared_ptr<const void> handle;  // the backend's own object
  bool operator==(const AxElement& other) const {
    return bus_name == other.bus_name && path == other.path && run == other.run;
  }
};

enum class AxText : std::uint8_t { Role, Subrole, Title, Value, Description, DomIdentifier, Url };
enum class AxList : std::uint8_t { Children, Windows };

// A running program whose accessible windows may show a meeting; `name` is its executable's
// file name ("chrome", "chromium", "msedge" or "teams-for-linux").
struct AxProcess {
  int pid = 0;
  std::string name;
  bool operator==(const AxProcess&) const = default;
};

class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;

  // Connects to the accessibility bus, bounds every later call by the per-call time-out and
  // asks the desktop once: Success, or Disabled when the bus does not answer.
  virtual AxCode connect() = 0;
  // Whether a candidate program may show a window on the desktop now: false only when the
  // desktop's window list answers and no window in it may belong to one, so that a scan has
  // nothing to read. Asked before `processes`, at every scan; cheap while the windows stay.
  virtual bool may_show_candidate_windows() { return true; }
  // The candidate programs: by name in the order above, then by ascending pid; a process whose
  // parent has the same name (a browser's helper) is left out.
  virtual std::vector<AxProcess> processes() = 0;
  // The program's accessible application; NoValue when the desktop lists none with that pid.
  virtual AxAnswer<AxElement> application(int pid) = 0;

  virtual AxAnswer<std::string> text(const AxElement& element, AxText attribute) = 0;
  virtual AxAnswer<std::vector<std::string>> classes(const AxElement& element) = 0;
  // Children of an element, or windows of an application.
  virtual AxAnswer<std::size_t> count(const AxElement& element, AxList list) = 0;
  virtual AxAnswer<std::vector<AxElement>> elements(const AxElement& element, AxList list, std::size_t start,
                                                    std::size_t count) = 0;
  // The walk is about to copy the subtree under `root`, at most `nodes` elements `depth` levels
  // deep: a backend may read it ahead in bulk (until `deadline`); the calls above still answer
  // each element as they would.
  virtual void expect_walk(const AxElement& root, std::size_t nodes, std::size_t depth,
                           std::chrono::steady_clock::time_point deadline) {
    (void)root, (void)nodes, (void)depth, (void)deadline;
  }

  // The desktop's accessibility switch that makes browsers build their page's tree at start
  // (it starts no screen reader).
  virtual AxAnswer<bool> accessibility_switch() = 0;
  virtual AxCode turn_on_accessibility_switch() = 0;
};

}  // namespace quorvil::platform
