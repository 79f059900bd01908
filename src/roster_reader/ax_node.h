// One window's accessibility elements as the participant reader copied them: an owned tree
// that the roster parsers read without further calls to the accessibility interface, with
// the checks of its limits and the two lookups the call markers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::roster_reader {

// The element's role. `WebDocument` and `LightMeetingDocument` never come from a role: the
// scan puts one of them on the root of a browser's web area to say which page it shows.
enum class AxNodeKind : std::uint8_t {
  AxMenuItem,
  AxGroup,
  AxStaticText,
  AxImage,
  AxWindow,
  AxOutline,
  AxRow,
  WebDocument,
  LightMeetingDocument,
  AxOther,
};

struct AxNode {
  std::vector<AxNode> children;  // in the order the tree lists them
  std::optional<std::string> title;
  std::optional<std::string> dom_identifier;
  std::optional<std::string> subrole;
  std::optional<std::string> value;        // static texts only
  std::optional<std::string> description;  // images and menu items only
  std::optional<std::vector<std::string>> classes;
  AxNodeKind kind = AxNodeKind::AxOther;
  bool operator==(const AxNode&) const = default;
};

// Screen points, as an element's position and size give them.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr std::size_t kMaxSnapshotNodes = 20'000;
inline constexpr std::size_t kMaxSnapshotDepth = 64;  // the root has depth 0
inline constexpr std::size_t kMaxChildren = 256;
inline constexpr std::size_t kMaxClasses = 256;
inline constexpr std::size_t kMaxClassBytes = 1'024;
inline constexpr std::size_t kMaxNodeTextBytes = 16'384;

// The kind of a role, compared byte for byte; every role not listed is `AxOther`.
AxNodeKind ax_node_kind_from_role(std::string_view role);

// At most 20,000 nodes and depth 64, at most 256 children a node, each text at most 16,384
// bytes, at most 256 classes of at most 1,024 bytes each.
bool validate_tree(const AxNode& node);

// True when the node or one below it has this DOM id (byte for byte).
bool contains_dom_identifier(const AxNode& node, std::string_view id);
// True when the node's own classes hold this name (byte for byte).
bool has_class(const AxNode& node, std::string_view name);

}  // namespace quorvil::roster_reader
