// The meeting app's video tiles, with the user's own tile named from its label, its title or
// the participants panel.
#include <algorithm>

#include "core/code_points.h"
#include "roster_reader/roster_parser.h"
#include "roster_reader/roster_tree.h"

namespace quorvil::roster_reader {
namespace {

using observation::Participant;
using observation::ParticipantActivity;
using observation::ScanUnavailableReason;

constexpr std::string_view kSelfPrefix = "Myself video, ";
constexpr std::string_view kSelfEnd = "Has context menu";
constexpr std::string_view kContextMenuEnd = "Context menu is available";
constexpr std::string_view kContextMenuPiece = ", Context menu is available";
constexpr std::string_view kProductionUnmuted = ", Has control of production tools, Unmuted, Has context menu";
constexpr std::string_view kProductionMuted = ", Has control of production tools, Muted, Has context menu";
constexpr std::string_view kContextMenuOnly = ", Has context menu";

using Name = std::optional<std::string>;

std::size_t count_pieces(std::string_view text, std::string_view separator) {
  std::size_t pieces = 1;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, at + separator.size())) {
    ++pieces;
  }
  return pieces;
}

// Neither blank nor "Noise suppressed".
bool is_name_like(std::string_view text) { return !is_blank(text) && !is_noise_suppressed(text); }

struct TileShape {
  std::string_view label;
  const AxNode* container = nullptr;
  bool speaking = false;  // the node or one below it is the speaking frame
  bool framed = false;    // speaking without a container
  bool self = false;
  bool context_menu = false;
  bool structured() const { return container != nullptr || framed; }
};

TileShape shape_of(const AxNode& node) {
  TileShape shape;
  shape.label = node.description ? std::string_view(*node.description) : std::string_view();
  shape.self = shape.label.starts_with(kSelfPrefix) && shape.label.ends_with(kSelfEnd) &&
               count_pieces(shape.label, ", ") >= 3;
  std::vector<const AxNode*> containers;
  collect_in_subtree(node, [](const AxNode& n) { return has_class(n, "vdi-occlusion"); }, containers);
  if (!containers.empty()) shape.container = containers.front();
  shape.speaking = any_in_subtree(node, [](const AxNode& n) { return has_class(n, "vdi-frame-occlusion"); });
  shape.framed = shape.speaking && shape.container == nullptr;
  shape.context_menu = node.kind == AxNodeKind::AxMenuItem && shape.label.size() >= 25 &&
                       !shape.label.starts_with(kSelfPrefix) && shape.label.ends_with(kContextMenuEnd);
  return shape;
}

// The container's one name text; for the user's tile, two of them are a broken tree.
Parsed<std::optional<std::string_view>> container_text(const TileShape& shape) {
  if (!shape.container) return std::nullopt;
  std::vector<const AxNode*> texts;
  collect_in_subtree(
      *shape.container, [](const AxNode& n) { return is_text_node(n) && n.value && is_name_like(*n.value); },
      texts);
  if (texts.empty()) return std::nullopt;
  if (texts.size() > 1 && shape.self) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  return std::optional<std::string_view>(*texts.front()->value);
}

// A candidate cleaned; one that cleans to nothing is absent.
Parsed<Name> cleaned(std::optional<std::string_view> text) {
  if (!text) return Name();
  return clean_display_name(*text);
}

// The label between the prefix and one of the known endings, when it looks like a name.
std::optional<std::string_view> label_name(std::string_view label) {
  std::string_view rest = label.substr(kSelfPrefix.size());
  for (std::string_view ending : {kProductionUnmuted, kProductionMuted, kContextMenuOnly}) {
    if (!rest.ends_with(ending)) continue;
    rest.remove_suffix(ending.size());
    if (!is_name_like(rest)) return std::nullopt;
    return rest;
  }
  return std::nullopt;
}

// L or L2 when exactly one of them is a name the panel lists once.
Name name_from_panel(const std::string& l, const Name& l2, const std::optional<RosterResult>& panel) {
  if (!panel) return std::nullopt;
  const auto listed = [&](const std::string& name) {
    return std::count_if(panel->participants.begin(), panel->participants.end(),
                         [&](const Participant& p) { return p.name == name; });
  };
  const auto l_count = listed(l);
  const auto l2_count = l2 ? listed(*l2) : 0;
  if ((l_count > 0) == (l2_count > 0)) return std::nullopt;
  if (l_count > 1 || l2_count > 1) return std::nullopt;
  return l_count > 0 ? Name(l) : l2;
}

Parsed<Name> self_tile_name(const AxNode& node, const TileShape& shape, const std::optional<RosterResult>& panel) {
  auto text = container_text(shape);
  if (!text) return std::unexpected(text.error());
  auto t = cleaned(*text);
  if (!t) return t;
  auto l = cleaned(label_name(shape.label));
  if (!l) return l;
  std::optional<std::string_view> raw_title;
  if (node.title && is_name_like(*node.title) && !(*l && node.title == node.description)) raw_title = *node.title;
  auto ti = cleaned(raw_title);
  if (!ti) return ti;
  if (*t) return (!*ti || *ti == *t) ? *t : Name();
  if (!*l) return *ti;
  if (shape.label.ends_with(kProductionUnmuted) || shape.label.ends_with(kProductionMuted) || (*l)->size() < 7) {
    return (!*ti || *ti == *l) ? *l : Name();
  }
  Name l2;
  std::string_view base = **l;
  for (std::string_view ending : {std::string_view(", Unmuted"), std::string_view(", Muted")}) {
    if (base.ends_with(ending)) {
      auto trimmed = clean_display_name(base.substr(0, base.size() - ending.size()));
      if (trimmed) l2 = std::move(*trimmed);
      break;
    }
  }
  if (*ti) return (*ti == *l || *ti == l2) ? *ti : Name();
  return name_from_panel(**l, l2, panel);
}

Parsed<Name> other_tile_name(const AxNode& node, const TileShape& shape, const std::optional<RosterResult>& panel) {
  auto text = container_text(shape);
  if (!text) return std::unexpected(text.error());
  if (*text) return clean_display_name(**text);
  if (shape.structured() && panel && node.title && !is_noise_suppressed(*node.title)) {
    const std::string trimmed = core::trim_unicode_whitespace(*node.title);
    for (const Participant& p : panel->participants) {
      if (p.name == trimmed) return clean_display_name(*node.title);
    }
  }
  if (shape.context_menu && shape.label.ends_with(kContextMenuPiece)) {
    const std::string_view rest = shape.label.substr(0, shape.label.size() - kContextMenuPiece.size());
    if (is_name_like(rest)) return clean_display_name(rest);
  }
  return Name();
}

class AppTileReader {
 public:
  explicit AppTileReader(const std::optional<RosterResult>& panel) : panel_(panel) {}

  std::optional<ScanUnavailableReason> visit(const AxNode& node) {
    if (node.kind == AxNodeKind::AxImage || node.kind == AxNodeKind::AxMenuItem) {
      const TileShape shape = shape_of(node);
      if (shape.structured() || shape.self || shape.context_menu) return read_tile(node, shape);
    }
    for (const AxNode& child : node.children) {
      if (auto failure = visit(child)) return failure;
    }
    return std::nullopt;
  }

  std::vector<Participant> take() { return std::move(participants_); }

 private:
  std::optional<ScanUnavailableReason> read_tile(const AxNode& node, const TileShape& shape) {
    auto name = shape.self ? self_tile_name(node, shape, panel_) : other_tile_name(node, shape, panel_);
    if (!name) return name.error();
    Participant participant;
    participant.name = std::move(*name);
    if (shape.speaking) {
      participant.activity = ParticipantActivity::Active;
    } else {
      participant.activity = shape.structured() ? ParticipantActivity::Inactive : ParticipantActivity::Unavailable;
    }
    if (shape.self || node.kind == AxNodeKind::AxImage) {
      participant.is_self = true;
    } else if (shape.context_menu) {
      participant.is_self = false;
    }
    if (has_raise_hand_description(node)) {
      participant.hand_raised = true;
    } else if (shape.structured() && shape.context_menu) {
      participant.hand_raised = false;
    }
    return add_participant(participants_, std::move(participant));
  }

  const std::optional<RosterResult>& panel_;
  std::vector<Participant> participants_;
};

}  // namespace

Parsed<std::vector<Participant>> parse_app_tiles(const AxNode& snapshot, const std::optional<RosterResult>& roster_panel) {
  AppTileReader reader(roster_panel);
  if (auto failure = reader.visit(snapshot)) return std::unexpected(*failure);
  return reader.take();
}

}  // namespace quorvil::roster_reader
