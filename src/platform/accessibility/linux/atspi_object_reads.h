// What the walk needs of accessible objects, read over a private connection to the
// accessibility bus many objects at a time: every object's calls are sent together and the
// answers then collected (the attributes come with the properties where the program gives them
// there), so that a whole level of a tree costs two round trips instead of
// several per object. Each call waits at most the given time-out; a call that fails leaves its
// part of the answer empty, the others stand.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dbus/dbus.h>

namespace quorvil::platform {

struct ObjectRef {
  std::string bus_name;
  std::string path;
  auto operator<=>(const ObjectRef&) const = default;
};

// One object as it answered; an empty part is a call that failed.
struct ObjectFacts {
  std::optional<std::uint32_t> role;  // AT-SPI's role number
  std::optional<std::pair<std::string, std::string>> name_and_description;
  std::optional<std::map<std::string, std::string>> attributes;
  std::optional<std::vector<ObjectRef>> children;  // also empty when a child is missing
  std::optional<std::vector<std::string>> interfaces;
  // The whole text when the object has one ("" when it has none); empty when reading it failed.
  std::optional<std::string> text;
  bool implements(const char* interface) const;
};

inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kDocumentInterface = "org.a11y.atspi.Document";

// A private connection to the accessibility bus at `address`, or none.
DBusConnection* open_private_bus(const std::string& address);
void close_private_bus(DBusConnection* bus);

// The objects' facts, in the order asked.
std::vector<ObjectFacts> read_objects(DBusConnection* bus, const std::vector<ObjectRef>& objects, int timeout_ms);

// A document's attribute "URI": "" when it has none, nothing when the call failed.
std::optional<std::string> read_document_address(DBusConnection* bus, const ObjectRef& object, int timeout_ms);

}  // namespace quorvil::platform
