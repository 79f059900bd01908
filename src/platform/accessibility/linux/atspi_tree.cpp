#include "platform/accessibility/linux/atspi_tree.h"

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <atspi/atspi.h>
#include <gio/gio.h>

#include "platform/accessibility/linux/browser_processes.h"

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

// The accessibility bus's address (AT_SPI_BUS_ADDRESS, else what its launcher on the session
// bus answers) when a connection to it opens.
std::optional<std::string> reachable_accessibility_bus() {
  std::string address = std::getenv("AT_SPI_BUS_ADDRESS") ? std::getenv("AT_SPI_BUS_ADDRESS") : "";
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
  Ref<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return std::nullopt;
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return address;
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
      auto address = reachable_accessibility_bus();
      if (!address) return AxCode::Disabled;
      ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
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

  std::vector<AxProcess> processes() override {
    forget();
    return list_browser_processes();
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
    AtspiAccessible* accessible = accessible_of(element);
    if (!accessible) return failed<std::string>();
    auto role = role_nick(accessible);
    if (!role) return failed<std::string>();
    const bool text_node = *role == "static" || *role == "label";
    switch (attribute) {
      case AxText::Role:
        return {AxCode::Success, std::string(lookup(kRoles, *role).value_or(*role))};
      case AxText::Title:
        if (text_node) return no_value<std::string>();
        return string_call(accessible, atspi_accessible_get_name);
      case AxText::Description:
        return string_call(accessible, atspi_accessible_get_description);
      case AxText::Value: {
        if (!text_node) return no_value<std::string>();
        auto whole = object_text(accessible);
        if (!whole) return failed<std::string>();
        return text_answer(std::move(*whole));
      }
      case AxText::DomIdentifier:
      case AxText::Subrole: {
        auto attributes = object_attributes(accessible);
        if (!attributes) return failed<std::string>();
        auto found = attributes->find(attribute == AxText::DomIdentifier ? "id" : "xml-roles");
        if (found == attributes->end()) return no_value<std::string>();
        if (attribute == AxText::DomIdentifier) return text_answer(found->second);
        auto subrole = lookup(kSubroles, found->second);
        return subrole ? text_answer(std::string(*subrole)) : no_value<std::string>();
      }
      case AxText::Url:
        return document_address(accessible);
    }
    return failed<std::string>();
  }

  AxAnswer<std::vector<std::string>> classes(const AxElement& element) override {
    if (element.run > 0) return no_value<std::vector<std::string>>();
    AtspiAccessible* accessible = accessible_of(element);
    if (!accessible) return failed<std::vector<std::string>>();
    auto attributes = object_attributes(accessible);
    if (!attributes) return failed<std::vector<std::string>>();
    auto found = attributes->find("class");
    if (found == attributes->end()) return no_value<std::vector<std::string>>();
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
    AtspiAccessible* accessible = accessible_of(element);
    if (!accessible) return failed<std::size_t>();
    if (list == AxList::Windows) {
      auto windows = frames(accessible);
      if (!windows) return failed<std::size_t>();
      return {AxCode::Success, windows->size()};
    }
    auto slots = child_slots(accessible);
    if (!slots) return failed<std::size_t>();
    return {AxCode::Success, slots->size()};
  }

  AxAnswer<std::vector<AxElement>> elements(const AxElement& element, AxList list, std::size_t start,
                                            std::size_t count) override {
    AtspiAccessible* accessible = accessible_of(element);
    if (!accessible) return failed<std::vector<AxElement>>();
    std::vector<AxElement> answer;
    if (list == AxList::Windows) {
      auto windows = frames(accessible);
      if (!windows) return failed<std::vector<AxElement>>();
      for (std::size_t i = start; i < windows->size() && answer.size() < count; ++i) answer.push_back((*windows)[i]);
      return {AxCode::Success, std::move(answer)};
    }
    auto slots = child_slots(accessible);
    if (!slots) return failed<std::vector<AxElement>>();
    std::uint32_t run = 0;
    for (std::size_t i = 0; i < slots->size() && answer.size() < count; ++i) {
      const Slot& slot = (*slots)[i];
      if (slot.child < 0) ++run;
      if (i < start) continue;
      if (slot.child < 0) {
        answer.push_back(run_of(element, run, slot.run));
        continue;
      }
      GError* raw = nullptr;
      Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, slot.child, &raw));
      ErrorPtr error(raw);
      if (error || !child) return failed<std::vector<AxElement>>();  // the tree is still being built
      answer.push_back(element_of(child.get()));
    }
    return {AxCode::Success, std::move(answer)};
  }

  AxAnswer<bool> accessibility_switch() override;
  AxCode turn_on_accessibility_switch() override;

 private:
  std::optional<std::string> role_nick(AtspiAccessible* accessible);
  std::optional<std::string> object_text(AtspiAccessible* accessible);
  const std::map<std::string, std::string>* object_attributes(AtspiAccessible* accessible);
  AxAnswer<std::string> document_address(AtspiAccessible* accessible);
  std::optional<std::vector<Slot>> child_slots(AtspiAccessible* accessible);
  std::optional<std::vector<AxElement>> frames(AtspiAccessible* application);

  static AxAnswer<std::string> string_call(AtspiAccessible* accessible,
                                           gchar* (*call)(AtspiAccessible*, GError**)) {
    GError* raw = nullptr;
    gchar* value = call(accessible, &raw);
    ErrorPtr error(raw);
    if (error) {
      g_free(value);
      return failed<std::string>();
    }
    std::string text = value ? value : "";
    g_free(value);
    return text_answer(std::move(text));
  }

  Ref<AtspiAccessible> m_desktop;
  bool m_initialised = false;
  // The attributes and the children of the object read last: the walk asks one object for
  // several attributes in a row, and for its children's count before the children.
  Ref<AtspiAccessible> m_attributes_of;
  std::map<std::string, std::string> m_attributes;
  Ref<AtspiAccessible> m_slots_of;
  std::vector<Slot> m_slots;
  // A scan starts from the processes and their applications: nothing read before is kept.
  void forget() {
    m_attributes_of.reset();
    m_slots_of.reset();
  }
};


std::optional<std::string> AtspiTree::role_nick(AtspiAccessible* accessible) {
  GError* raw = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible, &raw);
  ErrorPtr error(raw);
  if (error) return std::nullopt;
  GEnumClass* roles = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_ROLE));
  GEnumValue* value = g_enum_get_value(roles, role);
  std::optional<std::string> nick;
  if (value) nick = value->value_nick;
  g_type_class_unref(roles);
  return nick;
}

std::optional<std::string> AtspiTree::object_text(AtspiAccessible* accessible) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return std::string();
  GError* raw = nullptr;
  const gint characters = atspi_text_get_character_count(text.get(), &raw);
  if (ErrorPtr error(raw); error) return std::nullopt;
  if (characters <= 0) return std::string();
  gchar* value = atspi_text_get_text(text.get(), 0, characters, &raw);
  ErrorPtr error(raw);
  std::optional<std::string> answer;
  if (!error) answer = value ? value : "";
  g_free(value);
  return answer;
}

const std::map<std::string, std::string>* AtspiTree::object_attributes(AtspiAccessible* accessible) {
  if (m_attributes_of.get() == accessible) return &m_attributes;
  m_attributes_of.reset();
  m_attributes.clear();
  GError* raw = nullptr;
  GHashTable* table = atspi_accessible_get_attributes(accessible, &raw);
  ErrorPtr error(raw);
  if (error) {
    if (table) g_hash_table_unref(table);
    return nullptr;
  }
  if (table) {
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, table);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      m_attributes.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
    }
    g_hash_table_unref(table);
  }
  m_attributes_of.reset(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
  return &m_attributes;
}

AxAnswer<std::string> AtspiTree::document_address(AtspiAccessible* accessible) {
  Ref<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
  if (!document) return {AxCode::Unsupported, std::nullopt};
  GError* raw = nullptr;
  gchar* value = atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>("URI"), &raw);
  ErrorPtr error(raw);
  std::string address = value ? value : "";
  g_free(value);
  if (error) return failed<std::string>();
  return text_answer(std::move(address));
}

// The object's children with the runs of its text between them: each U+FFFC of the text
// stands for the next child; children the text does not place follow at the end. A text
// object's own text is its value, never split.
std::optional<std::vector<Slot>> AtspiTree::child_slots(AtspiAccessible* accessible) {
  if (m_slots_of.get() == accessible) return m_slots;
  m_slots_of.reset();
  GError* raw = nullptr;
  const gint children = atspi_accessible_get_child_count(accessible, &raw);
  if (ErrorPtr error(raw); error || children < 0) return std::nullopt;
  auto role = role_nick(accessible);
  if (!role) return std::nullopt;
  std::vector<Slot> slots;
  int next_child = 0;
  if (*role != "static" && *role != "label") {
    auto whole = object_text(accessible);
    if (!whole) return std::nullopt;
    std::string_view rest = *whole;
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
  m_slots = slots;
  m_slots_of.reset(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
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

}  // namespace quorvil::platform
