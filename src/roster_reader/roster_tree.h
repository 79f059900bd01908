// The small tree readings the roster parsers share: labels, text nodes, searches below a node
// and the bounded participant list of one window.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "observation/observation_records.h"
#include "roster_reader/ax_node.h"

namespace quorvil::roster_reader {

// The description when present, else the title; empty when neither is.
std::string_view label_of(const AxNode& node);
bool is_text_node(const AxNode& node);
// Empty after trimming Unicode white space.
bool is_blank(std::string_view text);
// "Noise suppressed" after trimming, ASCII letters in any case.
bool is_noise_suppressed(std::string_view text);
// A description of at least 9 bytes starting with "raisehand" on the node or below it.
bool has_raise_hand_description(const AxNode& node);

// Depth first, children in order, the node itself first.
template <class Predicate>
bool any_in_subtree(const AxNode& node, const Predicate& predicate) {
  if (predicate(node)) return true;
  for (const AxNode& child : node.children) {
    if (any_in_subtree(child, predicate)) return true;
  }
  return false;
}
template <class Predicate>
void collect_in_subtree(const AxNode& node, const Predicate& predicate, std::vector<const AxNode*>& found) {
  if (predicate(node)) found.push_back(&node);
  for (const AxNode& child : node.children) collect_in_subtree(child, predicate, found);
}
// The same without the node itself.
template <class Predicate>
void collect_below(const AxNode& node, const Predicate& predicate, std::vector<const AxNode*>& found) {
  for (const AxNode& child : node.children) collect_in_subtree(child, predicate, found);
}

// Appends, or fails with `incomplete_tree` for the 257th participant of a window.
std::optional<observation::ScanUnavailableReason> add_participant(std::vector<observation::Participant>& list,
                                                                  observation::Participant participant);

}  // namespace quorvil::roster_reader
