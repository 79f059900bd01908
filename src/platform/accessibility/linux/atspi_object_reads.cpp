#include "platform/accessibility/linux/atspi_object_reads.h"

#include <algorithm>
#include <string_view>

namespace quorvil::platform {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr std::string_view kNullPath = "/org/a11y/atspi/null";  // a child the program did not give

enum class Call : std::uint8_t { Role, Properties, Attributes, Children, Interfaces, Text, Document };

struct Method {
  const char* interface;
  const char* name;
  const char* reply_signature;
};

Method method_of(Call call) {
  switch (call) {
    case Call::Role:
      return {kAccessibleInterface, "GetRole", "u"};
    case Call::Properties:
      return {DBUS_INTERFACE_PROPERTIES, "GetAll", "a{sv}"};
    case Call::Attributes:
      return {kAccessibleInterface, "GetAttributes", "a{ss}"};
    case Call::Children:
      return {kAccessibleInterface, "GetChildren", "a(so)"};
    case Call::Interfaces:
      return {kAccessibleInterface, "GetInterfaces", "as"};
    case Call::Text:
      return {kTextInterface, "GetText", "s"};
    case Call::Document:
      return {kDocumentInterface, "GetAttributeValue", "s"};
  }
  return {kAccessibleInterface, "GetRole", "u"};
}

bool addressable(const ObjectRef& object) {
  return dbus_validate_bus_name(object.bus_name.c_str(), nullptr) && dbus_validate_path(object.path.c_str(), nullptr);
}

// The call sent, or none when it could not be.
DBusPendingCall* send(DBusConnection* bus, const ObjectRef& object, Call call, int timeout_ms) {
  const Method method = method_of(call);
  DBusMessage* message =
      dbus_message_new_method_call(object.bus_name.c_str(), object.path.c_str(), method.interface, method.name);
  if (!message) return nullptr;
  dbus_message_set_auto_start(message, FALSE);
  bool appended = true;
  if (call == Call::Properties) {
    const char* interface = kAccessibleInterface;
    appended = dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
  } else if (call == Call::Text) {
    const dbus_int32_t start = 0;
    const dbus_int32_t end = -1;  // to the end of the text
    appended = dbus_message_append_args(message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
  } else if (call == Call::Document) {
    const char* name = "URI";
    appended = dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  }
  DBusPendingCall* pending = nullptr;
  if (appended && !dbus_connection_send_with_reply(bus, message, &pending, timeout_ms)) pending = nullptr;
  dbus_message_unref(message);
  return pending;
}

// The reply of a call, when it answered with the expected signature.
DBusMessage* answer(DBusPendingCall* pending, Call call) {
  if (!pending) return nullptr;
  dbus_pending_call_block(pending);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  dbus_pending_call_unref(pending);
  if (reply && (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
                !dbus_message_has_signature(reply, method_of(call).reply_signature))) {
    dbus_message_unref(reply);
    return nullptr;
  }
  return reply;
}

std::string string_at(DBusMessageIter* iter) {
  const char* value = nullptr;
  dbus_message_iter_get_basic(iter, &value);
  return value ? value : "";
}

void take_attributes(ObjectFacts& facts, DBusMessageIter* array);

// Name and description, and the attributes when the program gives them as a property too.
void take_properties(ObjectFacts& facts, DBusMessageIter* array) {
  std::optional<std::string> name;
  std::optional<std::string> description;
  DBusMessageIter entry;
  for (dbus_message_iter_recurse(array, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&entry, &field);
    const std::string key = string_at(&field);
    dbus_message_iter_next(&field);
    DBusMessageIter value;
    dbus_message_iter_recurse(&field, &value);
    if (key == "Attributes" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&value) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter array = value;
      char* signature = dbus_message_iter_get_signature(&array);
      if (std::string_view(signature) == "a{ss}") take_attributes(facts, &array);
      dbus_free(signature);
      continue;
    }
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) continue;
    if (key == "Name") name = string_at(&value);
    if (key == "Description") description = string_at(&value);
  }
  if (name && description) facts.name_and_description.emplace(std::move(*name), std::move(*description));
}

void take_attributes(ObjectFacts& facts, DBusMessageIter* array) {
  std::map<std::string, std::string> attributes;
  DBusMessageIter entry;
  for (dbus_message_iter_recurse(array, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&entry, &field);
    std::string key = string_at(&field);
    dbus_message_iter_next(&field);
    attributes.emplace(std::move(key), string_at(&field));
  }
  facts.attributes = std::move(attributes);
}

void take_children(ObjectFacts& facts, DBusMessageIter* array) {
  std::vector<ObjectRef> children;
  DBusMessageIter entry;
  for (dbus_message_iter_recurse(array, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&entry, &field);
    std::string bus_name = string_at(&field);
    dbus_message_iter_next(&field);
    std::string path = string_at(&field);
    if (path == kNullPath) return;  // the tree is still being built
    children.push_back(ObjectRef{std::move(bus_name), std::move(path)});
  }
  facts.children = std::move(children);
}

void take(ObjectFacts& facts, Call call, DBusMessage* reply) {
  DBusMessageIter iter;
  dbus_message_iter_init(reply, &iter);
  switch (call) {
    case Call::Role: {
      dbus_uint32_t role = 0;
      dbus_message_iter_get_basic(&iter, &role);
      facts.role = role;
      return;
    }
    case Call::Properties:
      return take_properties(facts, &iter);
    case Call::Attributes:
      return take_attributes(facts, &iter);
    case Call::Children:
      return take_children(facts, &iter);
    case Call::Interfaces: {
      std::vector<std::string> names;
      DBusMessageIter entry;
      for (dbus_message_iter_recurse(&iter, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING;
           dbus_message_iter_next(&entry)) {
        names.push_back(string_at(&entry));
      }
      facts.interfaces = std::move(names);
      return;
    }
    case Call::Text:
    case Call::Document:
      facts.text = string_at(&iter);
      return;
  }
}

struct Sent {
  DBusPendingCall* pending;
  std::size_t index;
  Call call;
};

void collect(std::vector<Sent>& sent, std::vector<ObjectFacts>& facts) {
  for (const Sent& call : sent) {
    if (DBusMessage* reply = answer(call.pending, call.call)) {
      take(facts[call.index], call.call, reply);
      dbus_message_unref(reply);
    }
  }
  sent.clear();
}

}  // namespace

bool ObjectFacts::implements(const char* interface) const {
  return interfaces && std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
}

DBusConnection* open_private_bus(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (bus && !dbus_bus_register(bus, &error)) {
    close_private_bus(bus);
    bus = nullptr;
  }
  dbus_error_free(&error);
  if (bus) dbus_connection_set_exit_on_disconnect(bus, FALSE);
  return bus;
}

void close_private_bus(DBusConnection* bus) {
  if (!bus) return;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

std::vector<ObjectFacts> read_objects(DBusConnection* bus, const std::vector<ObjectRef>& objects, int timeout_ms) {
  std::vector<ObjectFacts> facts(objects.size());
  if (!bus) return facts;
  std::vector<Sent> sent;
  sent.reserve(objects.size() * 5);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!addressable(objects[i])) continue;
    for (Call call : {Call::Role, Call::Properties, Call::Children, Call::Interfaces}) {
      sent.push_back(Sent{send(bus, objects[i], call, timeout_ms), i, call});
    }
  }
  dbus_connection_flush(bus);
  collect(sent, facts);
  // Only an object that has a text is asked for it, and only one whose properties did not
  // hold its attributes for those.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!addressable(objects[i])) continue;
    if (!facts[i].attributes) {
      sent.push_back(Sent{send(bus, objects[i], Call::Attributes, timeout_ms), i, Call::Attributes});
    }
    if (!facts[i].interfaces) continue;
    if (facts[i].implements(kTextInterface)) {
      sent.push_back(Sent{send(bus, objects[i], Call::Text, timeout_ms), i, Call::Text});
    } else {
      facts[i].text = std::string();
    }
  }
  dbus_connection_flush(bus);
  collect(sent, facts);
  return facts;
}

std::optional<std::string> read_document_address(DBusConnection* bus, const ObjectRef& object, int timeout_ms) {
  if (!bus || !addressable(object)) return std::nullopt;
  ObjectFacts facts;
  DBusMessage* reply = answer(send(bus, object, Call::Document, timeout_ms), Call::Document);
  if (!reply) return std::nullopt;
  take(facts, Call::Document, reply);
  dbus_message_unref(reply);
  return facts.text;
}

}  // namespace quorvil::platform
