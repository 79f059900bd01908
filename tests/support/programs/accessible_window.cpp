// A window whose accessible objects are those of an accessibility tree fixture (the JSON the
// fake tree reads, one window element): each element becomes an ATK object with the role,
// name, description, object attributes ("id", "class", "xml-roles"), text and document "URI"
// a browser gives its page over AT-SPI, so that a reader walking it over the real bus sees
// the fixture's tree. A child text without anything but its value becomes a run of its
// parent's text (an embedded child is U+FFFC there), as a browser exposes the page's texts.
// Usage: accessible_window FIXTURE.json; prints "ready" once the window is shown. Each line on
// its standard input is another window element, whose children then replace the window's
// (the desktop is told, as a browser tells it when its page changes); "replaced" follows.
#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// ATK's role names, which AT-SPI gives as "document-web", "page-tab-list" and so on.
const std::map<std::string, std::string> kRoles = {
    {"AXWebArea", "document web"}, {"AXGroup", "panel"},          {"AXStaticText", "static"},
    {"AXImage", "image"},          {"AXMenuItem", "menu item"},    {"AXOutline", "list"},
    {"AXRow", "list item"},        {"AXTabGroup", "page tab list"}, {"AXSplitGroup", "split pane"},
    {"AXScrollArea", "scroll pane"}};
// Values for the "xml-roles" attribute. Unlike a role missing above, which leaves the element a
// push button, a subrole missing here ends the program in describe.
const std::map<std::string, std::string> kSubroles = {{"AXLandmarkComplementary", "complementary"},
                                                      {"AXDocumentNote", "note"}};
// U+FFFC in UTF-8: three bytes, but one character in the offsets of the text interface.
constexpr const char* kEmbedded = "\xEF\xBF\xBC";

// What the ATK callbacks below answer from. It is filled once while the tree is built and only
// read afterwards.
struct Element {
  AtkRole role = ATK_ROLE_PUSH_BUTTON;  // any role the reader does not name
  std::string name;
  std::string description;
  // A static text's own value, or for other elements the runs of their plain child texts with
  // U+FFFC for each embedded child.
  std::string text;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Each pointer carries the reference build created; the callbacks hand out further ones.
  std::vector<AtkObject*> children;
};

// A fixture element as an ATK object.
struct FixtureNode {
  // GObject casts between a type and its parent by address, so the parent's struct has to come
  // first.
  AtkObject parent;
  // Not freed with the object: the list passed to build keeps it, so an object that a reader still
  // holds can go on answering.
  Element* element;
};
struct FixtureNodeClass {
  AtkObjectClass parent_class;
};

void fixture_text_init(AtkTextIface* iface);
void fixture_document_init(AtkDocumentIface* iface);
// Every node carries both interfaces whatever its role; one without a text or an address answers
// with an empty string or null.
G_DEFINE_TYPE_WITH_CODE(FixtureNode, fixture_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, fixture_text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_DOCUMENT, fixture_document_init))

Element* element_of(gpointer object) { return reinterpret_cast<FixtureNode*>(object)->element; }

gint node_children(AtkObject* object) { return static_cast<gint>(element_of(object)->children.size()); }
// ATK's ref_child gives the caller a reference of its own, hence the g_object_ref. An index out of
// range answers null.
AtkObject* node_child(AtkObject* object, gint index) {
  auto& children = element_of(object)->children;
  if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}
// Builds a new list on each call, since the caller frees it with its names and values; that is why
// all of them come from GLib's allocator.
AtkAttributeSet* node_attributes(AtkObject* object) {
  AtkAttributeSet* set = nullptr;
  for (const auto& [name, value] : element_of(object)->attributes) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name.c_str());
    attribute->value = g_strdup(value.c_str());
    set = g_slist_append(set, attribute);
  }
  return set;
}
// Finds the position by asking the parent for its children, which works the same for a parent that
// is a node and for the window's frame. Answers -1 without a parent or when the parent no longer
// lists the object, as after a replaced tree.
gint node_index(AtkObject* object) {
  AtkObject* parent = atk_object_get_parent(object);
  if (!parent) return -1;
  const gint count = atk_object_get_n_accessible_children(parent);
  for (gint i = 0; i < count; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    // The reference can go before the comparison, which looks at the address alone.
    if (child) g_object_unref(child);
    if (child == object) return i;
  }
  return -1;
}

void fixture_node_init(FixtureNode*) {}
void fixture_node_class_init(FixtureNodeClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = node_children;
  atk->ref_child = node_child;
  atk->get_attributes = node_attributes;
  atk->get_index_in_parent = node_index;
}

// Offsets count characters, not bytes, and a negative or too large end means the end of the text.
// For "Hi", U+FFFC, "there" the length is 8, so (0, -1) gives the whole, (3, 8) gives "there" and
// (9, 12) an empty string. The caller frees the result.
gchar* text_range(AtkText* text, gint start, gint end) {
  const std::string& whole = element_of(text)->text;
  const glong length = g_utf8_strlen(whole.c_str(), -1);
  if (end < 0 || end > length) end = static_cast<gint>(length);
  if (start < 0 || start > end) return g_strdup("");
  return g_utf8_substring(whole.c_str(), start, end);
}
gint text_length(AtkText* text) { return static_cast<gint>(g_utf8_strlen(element_of(text)->text.c_str(), -1)); }
gint text_caret(AtkText*) { return 0; }
void fixture_text_init(AtkTextIface* iface) {
  iface->get_text = text_range;
  iface->get_character_count = text_length;
  iface->get_caret_offset = text_caret;
}

// The pointer stays the element's own and is not for the caller to free, unlike the list
// document_attributes returns.
const gchar* document_value(AtkDocument* document, const gchar* name) {
  const std::string& uri = element_of(document)->uri;
  return g_strcmp0(name, "URI") == 0 && !uri.empty() ? uri.c_str() : nullptr;
}
AtkAttributeSet* document_attributes(AtkDocument* document) {
  const std::string& uri = element_of(document)->uri;
  if (uri.empty()) return nullptr;
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("URI");
  attribute->value = g_strdup(uri.c_str());
  return g_slist_append(nullptr, attribute);
}
void fixture_document_init(AtkDocumentIface* iface) {
  iface->get_document_attribute_value = document_value;
  iface->get_document_attributes = document_attributes;
}

// Only a static text with nothing but a value becomes a run of its parent's text.
bool plain_text(const json& node) {
  if (node.value("role", "") != "AXStaticText" || !node.contains("value")) return false;
  // Any further key, such as an "id", would be lost in a run of text, so such a node keeps an
  // object of its own.
  for (const auto& [key, value] : node.items()) {
    if (key != "role" && key != "value") return false;
  }
  return true;
}

std::string text_of(const json& node, const char* key) {
  return node.contains(key) && node[key].is_string() ? node[key].get<std::string>() : std::string();
}

AtkObject* build(const json& node, AtkObject* parent, std::vector<Element*>& owned);

// Children of `node` into `element`, and when `runs`, its plain child texts as runs of its text.
void build_children(const json& node, AtkObject* self, Element& element, std::vector<Element*>& owned, bool runs) {
  // Children "Hi", a button and "there" give one child object and the text "Hi", U+FFFC, "there":
  // the n-th U+FFFC stands for the n-th entry of element.children, which a reader relies on to
  // place the child in the text.
  if (!node.contains("children")) return;
  bool last_was_run = false;
  std::string text;
  for (const json& child : node["children"]) {
    // Two runs in a row would melt into one text, so the second becomes an embedded object: "a",
    // "b", "c" gives "a", U+FFFC, "c" with "b" as a child.
    if (runs && plain_text(child) && !last_was_run) {
      text += child["value"].get<std::string>();
      last_was_run = true;
      continue;
    }
    element.children.push_back(build(child, self, owned));
    text += kEmbedded;
    last_was_run = false;
  }
  // Text made of embedded characters alone is dropped. This also keeps the value describe gave a
  // static text, whose children are built without runs.
  if (text.find_first_not_of(kEmbedded) != std::string::npos) element.text = text;
}

// Fills the element from the fixture's keys and sets on the object what ATK stores itself: name,
// description and role. The rest is answered by the callbacks.
void describe(const json& node, AtkObject* object, Element& element) {
  if (node.contains("role")) {
    auto role = kRoles.find(node["role"].get<std::string>());
    if (role != kRoles.end()) element.role = atk_role_for_name(role->second.c_str());
    // A name from kRoles that the installed ATK does not know comes back as invalid; the program
    // stops here so that no reader meets a tree with a wrong role.
    if (element.role == ATK_ROLE_INVALID) {
      std::fprintf(stderr, "ATK has no role %s\n", role->second.c_str());
      std::exit(2);
    }
  }
  element.name = text_of(node, "title");
  element.description = text_of(node, "description");
  if (element.role == ATK_ROLE_STATIC) element.text = text_of(node, "value");
  element.uri = text_of(node, "url");
  if (node.contains("id")) element.attributes.emplace_back("id", node["id"].get<std::string>());
  if (node.contains("classes")) {
    std::string joined;
    // Joined by single spaces as in HTML: ["a", "b"] becomes "a b".
    for (const json& name : node["classes"]) joined += (joined.empty() ? "" : " ") + name.get<std::string>();
    element.attributes.emplace_back("class", joined);
  }
  if (node.contains("subrole")) {
    auto subrole = kSubroles.find(node["subrole"].get<std::string>());
    if (subrole == kSubroles.end()) {
      std::fprintf(stderr, "subrole %s has no AT-SPI form\n", node["subrole"].get<std::string>().c_str());
      std::exit(2);
    }
    element.attributes.emplace_back("xml-roles", subrole->second);
  }
  // A static text is read through its text interface, so its title is not set as a name.
  if (element.role != ATK_ROLE_STATIC && !element.name.empty()) atk_object_set_name(object, element.name.c_str());
  if (!element.description.empty()) atk_object_set_description(object, element.description.c_str());
  atk_object_set_role(object, element.role);
}

// Makes the object for a node and, through build_children, for everything below it. The result
// carries one reference, which goes to the caller's list of children.
AtkObject* build(const json& node, AtkObject* parent, std::vector<Element*>& owned) {
  auto* object = ATK_OBJECT(g_object_new(fixture_node_get_type(), nullptr));
  auto* element = new Element();
  owned.push_back(element);
  // The element has to be in place before describe: the ATK setters send notifications, and a
  // listener may call back into the object.
  reinterpret_cast<FixtureNode*>(object)->element = element;
  describe(node, object, *element);
  atk_object_set_parent(object, parent);
  // A static text already has its value as text, so its children do not become runs.
  build_children(node, object, *element, owned, element->role != ATK_ROLE_STATIC);
  return object;
}

// The window's own accessible, a frame whose children are the fixture's.
struct FixtureFrame {
  // Derived from GTK's own window accessible, as GTK requires of a type given to a window class;
  // all but the children is inherited.
  GtkWindowAccessible parent;
};
struct FixtureFrameClass {
  GtkWindowAccessibleClass parent_class;
};
G_DEFINE_TYPE(FixtureFrame, fixture_frame, GTK_TYPE_WINDOW_ACCESSIBLE)
std::vector<AtkObject*> g_frame_children;
// The object argument is ignored because the program has a single window, whose children are the
// global list.
gint frame_children(AtkObject*) { return static_cast<gint>(g_frame_children.size()); }
AtkObject* frame_child(AtkObject*, gint index) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_frame_children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(g_frame_children[static_cast<std::size_t>(index)]));
}
void fixture_frame_init(FixtureFrame*) {}
void fixture_frame_class_init(FixtureFrameClass* klass) {
  ATK_OBJECT_CLASS(klass)->get_n_children = frame_children;
  ATK_OBJECT_CLASS(klass)->ref_child = frame_child;
}

struct FixtureWindow {
  GtkWindow parent;
};
struct FixtureWindowClass {
  GtkWindowClass parent_class;
};
G_DEFINE_TYPE(FixtureWindow, fixture_window, GTK_TYPE_WINDOW)
void fixture_window_init(FixtureWindow*) {}
void fixture_window_class_init(FixtureWindowClass* klass) {
  // GTK makes the accessible itself when it is first asked for, so the frame type is given through
  // the widget class; this is the only reason for a window class of its own.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), fixture_frame_get_type());
}

// The objects of every tree shown, kept while the window lives.
std::vector<Element*> g_owned;

bool window_element(const json& window) {
  return window.is_object() && window.value("role", "") == "AXWindow";
}

// Swaps the whole list of the frame's children and signals each step. Used for the first tree,
// where there is nothing to remove, and for every replacement.
void show_children(const json& window, AtkObject* frame) {
  // From the last to the first, so each index is right when it is sent: three children go as 2, 1,
  // 0. The child leaves the list before its signal, so a listener that asks for the count gets the
  // new one. Its reference is kept, and the old object stays alive.
  for (auto index = static_cast<gint>(g_frame_children.size()) - 1; index >= 0; --index) {
    AtkObject* child = g_frame_children[static_cast<std::size_t>(index)];
    g_frame_children.pop_back();
    g_signal_emit_by_name(frame, "children-changed::remove", index, child);
  }
  // Only collects the new children; the objects get the frame as their parent, and their elements
  // stay in g_owned after this one is gone.
  Element root;
  build_children(window, frame, root, g_owned, false);  // a window has no text of its own
  for (std::size_t index = 0; index < root.children.size(); ++index) {
    // Added before the signal, so a listener can fetch the child at the index it is told.
    g_frame_children.push_back(root.children[index]);
    g_signal_emit_by_name(frame, "children-changed::add", static_cast<gint>(index), root.children[index]);
  }
}

// Takes one line per call. Only the children change: the title and description of the window stay
// those of the first fixture.
gboolean replace_tree(GIOChannel* channel, GIOCondition, gpointer frame) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  // At the end of the input the watch is removed, or it would fire without pause. The window stays
  // open with its last tree.
  if (status != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  const json window = json::parse(std::string(line, length), nullptr, false);
  g_free(line);
  // A bad line leaves the tree as it was and prints no "replaced", so a test waiting for that word
  // has to look at standard error.
  if (window.is_discarded() || !window_element(window)) {
    std::fprintf(stderr, "the line is not a window element\n");
    return G_SOURCE_CONTINUE;
  }
  show_children(window, ATK_OBJECT(frame));
  std::printf("replaced\n");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean announce_ready(gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  // Removing the source makes this a single announcement.
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes GTK's own options out of argv, so the count checked next is that of the program's
  // arguments.
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: accessible_window FIXTURE.json\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream content;
  content << in.rdbuf();
  // A file that cannot be read gives empty content, which fails to parse and ends in the same
  // message as a wrong fixture.
  json window = json::parse(content.str(), nullptr, false);
  if (window.is_discarded() || !window_element(window)) {
    std::fprintf(stderr, "the fixture is not a window element\n");
    return 2;
  }
  GtkWidget* widget = GTK_WIDGET(g_object_new(fixture_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
  gtk_window_set_title(GTK_WINDOW(widget), text_of(window, "title").c_str());
  gtk_window_set_default_size(GTK_WINDOW(widget), 320, 240);
  AtkObject* frame = gtk_widget_get_accessible(widget);
  // The tree is filled before the window is shown, so a reader that finds the window finds its
  // children too.
  show_children(window, frame);
  const std::string description = text_of(window, "description");
  if (!description.empty()) atk_object_set_description(frame, description.c_str());
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(widget);
  GIOChannel* input = g_io_channel_unix_new(0);
  // Hang-up and error are watched as well, so that replace_tree gets to see the end of the input
  // and remove itself.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), replace_tree, frame);
  // Idle work runs inside gtk_main after pending events of higher priority, so "ready" is not
  // printed before the loop can answer a reader.
  g_idle_add(announce_ready, nullptr);
  gtk_main();
  return 0;
}
