// Checking and reading one call window's copied tree at the walk's full size: 20,000 nodes,
// 200 participants' tiles among filler groups of texts, once as the web client's page and once
// as an app window (which the dispatcher searches for its panel as well). Target: under 20 ms
// for the check and the reading together.
#include <benchmark/benchmark.h>

#include <string>

#include "roster_reader/roster_parser.h"

namespace {

using quorvil::roster_reader::AxNode;
using quorvil::roster_reader::AxNodeKind;

AxNode node_of(AxNodeKind kind) {
  AxNode node;
  node.kind = kind;
  return node;
}

AxNode text_node(std::string text) {
  AxNode node = node_of(AxNodeKind::AxStaticText);
  node.value = std::move(text);
  return node;
}

AxNode tile(int index) {
  const std::string name = "Participant " + std::to_string(index);
  AxNode box = node_of(AxNodeKind::AxGroup);
  box.classes = {{"vdi-occlusion"}};
  box.children.push_back(text_node(name));
  AxNode frame = node_of(AxNodeKind::AxGroup);
  frame.classes = {{"vdi-frame-occlusion"}};
  AxNode item = node_of(AxNodeKind::AxMenuItem);
  item.description = name + ", muted, Context menu is available";
  item.children.push_back(std::move(frame));
  item.children.push_back(std::move(box));
  return item;
}

// 20,000 nodes: the root, the call controls, 200 tiles (4 nodes each) and groups of texts.
AxNode full_window(AxNodeKind root_kind) {
  constexpr std::size_t kNodes = 20'000;
  AxNode root = node_of(root_kind);
  AxNode controls = node_of(AxNodeKind::AxGroup);
  AxNode hangup = node_of(AxNodeKind::AxOther);
  hangup.dom_identifier = "hangup-button";
  controls.children.push_back(std::move(hangup));
  root.children.push_back(std::move(controls));
  AxNode gallery = node_of(AxNodeKind::AxGroup);
  for (int i = 0; i < 200; ++i) gallery.children.push_back(tile(i));
  root.children.push_back(std::move(gallery));
  std::size_t count = 1 + 2 + 1 + 200 * 4;
  while (count < kNodes) {
    AxNode& group = root.children.emplace_back(node_of(AxNodeKind::AxGroup));
    ++count;
    while (count < kNodes && group.children.size() < 250) {
      group.children.push_back(text_node("Chat message " + std::to_string(count)));
      ++count;
    }
  }
  return root;
}

void read_window(benchmark::State& state, AxNodeKind root_kind) {
  const AxNode window = full_window(root_kind);
  std::size_t participants = 0;
  for (auto _ : state) {
    if (!quorvil::roster_reader::validate_tree(window)) return state.SkipWithError("the tree breaks a limit");
    const auto outcome = quorvil::roster_reader::extract_window_roster(window);
    const auto* roster = std::get_if<quorvil::roster_reader::RosterResult>(&outcome);
    if (!roster) return state.SkipWithError("no roster");
    participants = roster->participants.size();
    benchmark::DoNotOptimize(outcome);
  }
  state.SetLabel("20000 nodes, " + std::to_string(participants) + " participants");
}

void BM_ValidateAndParseWebWindow(benchmark::State& state) { read_window(state, AxNodeKind::WebDocument); }
BENCHMARK(BM_ValidateAndParseWebWindow)->Unit(benchmark::kMillisecond);

void BM_ValidateAndParseAppWindow(benchmark::State& state) { read_window(state, AxNodeKind::AxWindow); }
BENCHMARK(BM_ValidateAndParseAppWindow)->Unit(benchmark::kMillisecond);

}  // namespace
