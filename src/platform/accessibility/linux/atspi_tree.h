// The desktop's accessibility tree over AT-SPI (libatspi), and the desktop's accessibility
// switch (org.a11y.Status IsEnabled of org.a11y.Bus on the session bus). Each call waits at
// most 350 ms. Roles and attributes read as the reader's walk names them: a frame is a
// window, document-web a web area, panels, sections, paragraphs, landmarks, groupings and
// fillers are groups, static and label texts, and so on; the title is the name (a text has
// its text as value instead), the DOM id and classes come from the object attributes "id"
// and "class", the subrole from "xml-roles", the address from the document attribute "URI";
// empty texts are absent, and each run of an object's text between its embedded children is
// a child text of its own. The objects under a window are read over a connection of their
// own, all objects of a tree level together (a walk reads its whole subtree ahead that way),
// and each object's answers are kept only until its children were listed. Single-threaded:
// one thread makes every call.
#pragma once

#include <memory>

#include "platform/accessibility/accessibility_tree.h"

namespace quorvil::platform {

std::unique_ptr<AccessibilityTree> open_atspi_tree();

// Whether the accessibility bus answers this process, as a tree's connect first asks: its
// address is known (AT_SPI_BUS_ADDRESS or the launcher on the session bus) and a connection
// to it registers. Nothing is initialised for later calls.
bool accessibility_bus_answers();

}  // namespace quorvil::platform
