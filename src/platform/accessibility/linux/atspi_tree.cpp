#include "platform/accessibility/linux/atspi_tree.h"

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>

#include <atspi/atspi.h>
#include <gio/gio.h>

#include "core/environment.h"
#include "platform/accessibility/linux/atspi_object_reads.h"
#include "platform/accessibility/linux/browser_processes.h"
#include "platform/windows/linux/x11_window_list.h"

namespace quorvil::platform {
namespace {

constexpr int kCallTimeoutMs = 350;
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC, where a child sits in a text

constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kRoles = {{
    {"frame", "AXWindow"},          {"document-web", "AXWebArea"},  {"panel", "AXGroup"},
    {"section", "AXGroup"},         {"paragraph", "AXGroup"},       {"landmark", "AXGroup"},
    {"grouping", "AXGroup"},        {"filler", "AXGroup"},          {"static", "AXStaticText"},
    {"label", "AXStaticText"},      {"image", "AXImage"},           {"menu-item", "AXMenuItem"},
    {"tree", "AXOutline"},          {"list", "AXOutline"},          {"table", "AXOutline"},
    {"table-row", "AXRow"},         {"list-item", "AXRow"},         {"tree-item", "AXRow"},
    {"page-tab-list", "AXTabGroup"}, {"split-pane", "AXSplitGroup"}, {"scroll-pane", "AXScrollArea"},
}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kSubroles = {{
    {"complementary", "AXLandmarkComplementary"},
    {"note", "AXDocumentNote"},
}};

template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                       std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// AT-SPI's name of a role ("document-web"), none for a number it does not know.
std::optional<std::string> nick_of(AtspiRole role) {
  GEnumClass* roles = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_ROLE));
  GEnumValue* value = g_enum_get_value(roles, role);
  std::optional<std::string> nick;
  if (value) nick = value->value_nick;
  g_type_class_unref(roles);
  return nick;
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

// A run of an object's text, as it was when the object's children were listed.
struct TextRun {
  std::string text;
};

AtspiAccessible* accessible_of(const AxElement& element) {
  if (element.run > 0) return nullptr;
  return static_cast<AtspiAccessible*>(const_cast<void*>(element.handle.get()));
}

AxElement element_of(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  g_object_ref(accessible);
  return AxElement{object->app && object->app->bus_name ? object->app->bus_name : "", object->path ? object->path : "",
                   0, std::shared_ptr<const void>(accessible, [](const void* held) {
                     g_object_unref(const_cast<void*>(held));
                   })};
}

AxElement run_of(const AxElement& parent, std::uint32_t run, std::string text) {
  return AxElement{parent.bus_name, parent.path, run, std::make_shared<const TextRun>(TextRun{std::move(text)})};
}

AxAnswer<std::string> run_text(const AxElement& element, AxText attribute) {
  if (attribute == AxText::Role) return {AxCode::Success, "AXStaticText"};
  if (attribute != AxText::Value || !element.handle) return {AxCode::NoValue, std::nullopt};
  return {AxCode::Success, static_cast<const TextRun*>(element.handle.get())->text};
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, else what its launcher on the session
// bus answers.
std::optional<std::string> accessibility_bus_address() {
  std::string address = core::environment_variable("AT_SPI_BUS_ADDRESS").value_or("");
  GError* raw = nullptr;
  if (address.empty()) {
    Ref<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    raw = nullptr;
    if (!session) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  2000, nullptr, &raw);  // the launcher may start the bus first
    ErrorPtr call_error(raw);
    raw = nullptr;
    if (!reply) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    address = text ? text : "";
    g_variant_unref(reply);
    if (address.empty()) return std::nullopt;
  }
  return address;
}

// Whether a Wayland compositor serves this session: its socket in the runtime folder. Its
// programs' windows need not be X windows, and the X window list cannot tell of them.
bool wayland_session() {
  auto runtime = core::environment_variable("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return false;
  DIR* folder = ::opendir(runtime->c_str());
  if (!folder) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

template <class T>
AxAnswer<T> failed() {
  return {AxCode::Failed, std::nullopt};
}
template <class T>
AxAnswer<T> no_value() {
  return {AxCode::NoValue, std::nullopt};
}
AxAnswer<std::string> text_answer(std::string text) {
  if (text.empty()) return no_value<std::string>();
  return {AxCode::Success, std::move(text)};
}

// One entry of an object's children as the walk sees them: a child object, or a run of the
// object's own text.
struct Slot {
  int child = -1;
  std::string run;
};

class AtspiTree final : public AccessibilityTree {
 public:
  ~AtspiTree() override = default;

  AxCode connect() override {
    if (!m_initialised) {
      // libatspi ends the process when it cannot reach the bus: it is given one that answered.
      auto address = accessibility_bus_address();
      if (!address) return AxCode::Disabled;
      DBusConnection* bus = open_private_bus(*address);
      if (!bus) return AxCode::Disabled;
      m_bus.reset(bus);
      if (!core::set_environment_variable("AT_SPI_BUS_ADDRESS", *address)) return AxCode::Disabled;
      atspi_init();
      atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
      m_initialised = true;
    }
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return AxCode::Disabled;
    GError* raw = nullptr;
    atspi_accessible_get_child_count(desktop.get(), &raw);
    ErrorPtr error(raw);
    if (error) return AxCode::Disabled;
    m_desktop = std::move(desktop);
    return AxCode::Success;
  }

  // The X window list, kept while the display tells of no change, and the executables of the
  // few processes that own its windows stand in for a walk of every process in /proc: a
  // browser that shows a meeting shows a window. Where the list cannot tell (no X display,
  // or a Wayland compositor beside it), every scan looks at the processes.
  bool may_show_candidate_windows() override {
    if (!m_wayland) m_wayland = wayland_session();
    if (*m_wayland) return true;
    auto owners = m_windows->window_owners();
    return !owners || m_browsers.may_be_browser(*owners);
  }

  std::vector<AxProcess> processes() override {
    forget();
    return m_browsers.list();
  }

  AxAnswer<AxElement> application(int pid) override {
    forget();
    if (!m_desktop) return failed<AxElement>();
    GError* raw = nullptr;
    const gint count = atspi_accessible_get_child_count(m_desktop.get(), &raw);
    if (ErrorPtr error(raw); error) return failed<AxElement>();
    for (gint i = 0; i < count; ++i) {
      Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(m_desktop.get(), i, &raw));
      ErrorPtr child_error(raw);
      raw = nullptr;
      if (!app) continue;
      const guint app_pid = atspi_accessible_get_process_id(app.get(), &raw);
      ErrorPtr pid_error(raw);
      raw = nullptr;
      if (!pid_error && static_cast<int>(app_pid) == pid) return {AxCode::Success, element_of(app.get())};
    }
    return no_value<AxElement>();
  }

  AxAnswer<std::string> text(const AxElement& element, AxText attribute) override {
    if (element.run > 0) return run_text(element, attribute);
    const ObjectFacts& facts = facts_of(element);
    auto role = role_nick(facts);
    if (!role) return failed<std::string>();
    const bool text_node = *role == "static" || *role == "label";
    switch (attribute) {
      case AxText::Role:
        return {AxCode::Success, std::string(lookup(kRoles, *role).value_or(*role))};
      case AxText::Title:
        if (text_node) return no_value<std::string>();
        if (!facts.name_and_description) return failed<std::string>();
        return text_answer(facts.name_and_description->first);
      case AxText::Description:
        if (!facts.name_and_description) return failed<std::string>();
        return text_answer(facts.name_and_description->second);
      case AxText::Value:
        if (!text_node) return no_value<std::string>();
        if (!facts.text) return failed<std::string>();
        return text_answer(*facts.text);
      case AxText::DomIdentifier:
      case AxText::Subrole: {
        if (!facts.attributes) return failed<std::string>();
        auto found = facts.attributes->find(attribute == AxText::DomIdentifier ? "id" : "xml-roles");
        if (found == facts.attributes->end()) return no_value<std::string>();
        if (attribute == AxText::DomIdentifier) return text_answer(found->second);
        auto subrole = lookup(kSubroles, found->second);
        return subrole ? text_answer(std::string(*subrole)) : no_value<std::string>();
      }
      case AxText::Url: {
        if (!facts.implements(kDocumentInterface)) return {AxCode::Unsupported, std::nullopt};
        auto address = read_document_address(m_bus.get(), ref_of(element), kCallTimeoutMs);
        if (!address) return failed<std::string>();
        return text_answer(std::move(*address));
      }
    }
    return failed<std::string>();
  }

  AxAnswer<std::vector<std::string>> classes(const AxElement& element) override {
    if (element.run > 0) return no_value<std::vector<std::string>>();
    const ObjectFacts& facts = facts_of(element);
    if (!facts.attributes) return failed<std::vector<std::string>>();
    auto found = facts.attributes->find("class");
    if (found == facts.attributes->end()) return no_value<std::vector<std::string>>();
    std::vector<std::string> names;
    std::string_view rest = found->second;
    while (!rest.empty()) {
      const auto start = rest.find_first_not_of(" \t\n\r\f");
      if (start == std::string_view::npos) break;
      const auto end = rest.find_first_of(" \t\n\r\f", start);
      names.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (names.empty()) return no_value<std::vector<std::string>>();
    return {AxCode::Success, std::move(names)};
  }

  AxAnswer<std::size_t> count(const AxElement& element, AxList list) override {
    if (element.run > 0) return {AxCode::Success, 0};
    if (list == AxList::Windows) {
      AtspiAccessible* accessible = accessible_of(element);
      if (!accessible) return failed<std::size_t>();
      auto windows = frames(accessible);
      if (!windows) return failed<std::size_t>();
      return {AxCode::Success, windows->size()};
    }
    auto slots = child_slots(facts_of(element));
    if (!slots) return failed<std::size_t>();
    if (slots->empty()) m_facts.erase(ref_of(element));  // nothing more is asked of a leaf
    return {AxCode::Success, slots->size()};
  }

  AxAnswer<std::vector<AxElement>> elements(const AxElement& element, AxList list, std::size_t start,
                                            std::size_t count) override {
    if (element.run > 0) return failed<std::vector<AxElement>>();
    std::vector<AxElement> answer;
    if (list == AxList::Windows) {
      AtspiAccessible* accessible = accessible_of(element);
      if (!accessible) return failed<std::vector<AxElement>>();
      auto windows = frames(accessible);
      if (!windows) return failed<std::vector<AxElement>>();
      for (std::size_t i = start; i < windows->size() && answer.size() < count; ++i) answer.push_back((*windows)[i]);
      return {AxCode::Success, std::move(answer)};
    }
    const ObjectFacts& facts = facts_of(element);
    auto slots = child_slots(facts);
    if (!slots) return failed<std::vector<AxElement>>();
    std::vector<ObjectRef> children;
    std::uint32_t run = 0;
    for (std::size_t i = 0; i < slots->size(); ++i) {
      const Slot& slot = (*slots)[i];
      if (slot.child < 0) ++run;
      if (i < start || answer.size() >= count) continue;
      if (slot.child < 0) {
        answer.push_back(run_of(element, run, slot.run));
        continue;
      }
      const ObjectRef& child = (*facts.children)[static_cast<std::size_t>(slot.child)];
      answer.push_back(AxElement{child.bus_name, child.path, 0, nullptr});
      if (!m_facts.contains(child)) children.push_back(child);
    }
    const bool last = start + answer.size() >= slots->size();
    // The caller reads the children next: those not read ahead are read together, and this
    // object's facts are forgotten once all its children were handed out.
    read_ahead(children);
    if (last) m_facts.erase(ref_of(element));
    return {AxCode::Success, std::move(answer)};
  }

  // The subtree level by level, each level's objects read together.
  void expect_walk(const AxElement& root, std::size_t nodes, std::size_t depth,
                   std::chrono::steady_clock::time_point deadline) override {
    if (root.run > 0 || !m_bus) return;
    std::vector<ObjectRef> level{ref_of(root)};
    std::size_t read = 0;
    for (std::size_t at = 0; !level.empty() && at <= depth && read < nodes; ++at) {
      if (std::chrono::steady_clock::now() >= deadline) return;
      if (level.size() > nodes - read) level.resize(nodes - read);
      auto facts = read_objects(m_bus.get(), level, kCallTimeoutMs);
      read += level.size();
      std::vector<ObjectRef> next;
      for (std::size_t i = 0; i < level.size(); ++i) {
        if (facts[i].children) next.insert(next.end(), facts[i].children->begin(), facts[i].children->end());
        m_facts.insert_or_assign(std::move(level[i]), std::move(facts[i]));
      }
      level = std::move(next);
    }
  }

  AxAnswer<bool> accessibility_switch() override;
  AxCode turn_on_accessibility_switch() override;

 private:
  std::optional<std::string> role_nick(AtspiAccessible* accessible);
  std::optional<std::vector<Slot>> child_slots(const ObjectFacts& facts);
  std::optional<std::vector<AxElement>> frames(AtspiAccessible* application);

  static ObjectRef ref_of(const AxElement& element) { return ObjectRef{element.bus_name, element.path}; }
  // What the object answered when its parent's children were listed, else read now.
  const ObjectFacts& facts_of(const AxElement& element) {
    ObjectRef ref = ref_of(element);
    auto known = m_facts.find(ref);
    if (known != m_facts.end()) return known->second;
    auto read = read_objects(m_bus.get(), {ref}, kCallTimeoutMs);
    return m_facts.insert_or_assign(std::move(ref), std::move(read.front())).first->second;
  }
  void read_ahead(const std::vector<ObjectRef>& objects) {
    if (objects.empty()) return;
    auto read = read_objects(m_bus.get(), objects, kCallTimeoutMs);
    for (std::size_t i = 0; i < objects.size(); ++i) m_facts.insert_or_assign(objects[i], std::move(read[i]));
  }
  static std::optional<std::string> role_nick(const ObjectFacts& facts) {
    if (!facts.role) return std::nullopt;
    return nick_of(static_cast<AtspiRole>(*facts.role));
  }

  Ref<AtspiAccessible> m_desktop;
  BrowserProcesses m_browsers;
  std::unique_ptr<WindowList> m_windows = make_x11_window_list();
  std::optional<bool> m_wayland;
  struct BusClose {
    void operator()(DBusConnection* bus) const { close_private_bus(bus); }
  };
  std::unique_ptr<DBusConnection, BusClose> m_bus;
  bool m_initialised = false;
  // Facts of the objects the walk is about to read, each dropped once its children were
  // listed; a scan reads everything afresh.
  std::map<ObjectRef, ObjectFacts> m_facts;
  // A scan starts from the processes and their applications: nothing read before is kept.
  void forget() { m_facts.clear(); }
};


std::optional<std::string> AtspiTree::role_nick(AtspiAccessible* accessible) {
  GError* raw = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible, &raw);
  ErrorPtr error(raw);
  if (error) return std::nullopt;
  return nick_of(role);
}

// The object's children with the runs of its text between them: each U+FFFC of the text
// stands for the next child; children the text does not place follow at the end. A text
// object's own text is its value, never split.
std::optional<std::vector<Slot>> AtspiTree::child_slots(const ObjectFacts& facts) {
  if (!facts.children) return std::nullopt;
  const int children = static_cast<int>(facts.children->size());
  auto role = role_nick(facts);
  if (!role) return std::nullopt;
  std::vector<Slot> slots;
  int next_child = 0;
  if (*role != "static" && *role != "label") {
    if (!facts.text) return std::nullopt;
    std::string_view rest = *facts.text;
    while (!rest.empty()) {
      const auto mark = rest.find(kObjectReplacement);
      const std::string_view run = rest.substr(0, mark);
      if (!run.empty()) slots.push_back(Slot{-1, std::string(run)});
      if (mark == std::string_view::npos) break;
      if (next_child < children) slots.push_back(Slot{next_child++, {}});
      rest.remove_prefix(mark + kObjectReplacement.size());
    }
  }
  while (next_child < children) slots.push_back(Slot{next_child++, {}});
  return slots;
}

std::optional<std::vector<AxElement>> AtspiTree::frames(AtspiAccessible* application) {
  GError* raw = nullptr;
  const gint children = atspi_accessible_get_child_count(application, &raw);
  if (ErrorPtr error(raw); error || children < 0) return std::nullopt;
  std::vector<AxElement> windows;
  for (gint i = 0; i < children; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(application, i, &raw));
    ErrorPtr error(raw);
    raw = nullptr;
    if (error || !child) return std::nullopt;
    auto role = role_nick(child.get());
    if (!role) return std::nullopt;
    if (*role == "frame") windows.push_back(element_of(child.get()));
  }
  return windows;
}

// The switch lives with the accessibility bus's launcher on the session bus.
AxAnswer<bool> AtspiTree::accessibility_switch() {
  GError* raw = nullptr;
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return failed<bool>();
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus",
                                                "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                &raw);
  ErrorPtr call_error(raw);
  if (!reply) return failed<bool>();
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  AxAnswer<bool> answer = failed<bool>();
  if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) {
    answer = {AxCode::Success, g_variant_get_boolean(boxed) != FALSE};
  }
  if (boxed) g_variant_unref(boxed);
  g_variant_unref(reply);
  return answer;
}

AxCode AtspiTree::turn_on_accessibility_switch() {
  GError* raw = nullptr;
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return AxCode::Failed;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  ErrorPtr call_error(raw);
  if (!reply) return AxCode::Failed;
  g_variant_unref(reply);
  return AxCode::Success;
}

}  // namespace

std::unique_ptr<AccessibilityTree> open_atspi_tree() { return std::make_unique<AtspiTree>(); }

bool accessibility_bus_answers() {
  auto address = accessibility_bus_address();
  if (!address) return false;
  DBusConnection* bus = open_private_bus(*address);
  if (!bus) return false;
  close_private_bus(bus);
  return true;
}

}  // namespace quorvil::platform
