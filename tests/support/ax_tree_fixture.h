// Accessibility trees of call windows kept as JSON under tests/fixtures/roster: one element is
// an object with "role" and optional "title", "id", "subrole", "value", "description",
// "classes", "url", "frame" and "children" (the format the fake accessibility backend reads).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "roster_reader/ax_node.h"
#include "roster_reader/roster_parser.h"

namespace quorvil::testing {

// The element's JSON from tests/fixtures/roster/<name>.json.
nlohmann::json roster_fixture(const std::string& name);

// The snapshot the walk copies from the element: roles mapped to kinds, the value kept only
// for static texts and the description only for images and menu items; the root's kind is
// `root_kind` when given. Throws std::invalid_argument on a key or a type the format lacks.
roster_reader::AxNode ax_node_from_fixture(const nlohmann::json& element,
                                           std::optional<roster_reader::AxNodeKind> root_kind = std::nullopt);

// A window's outcome in a short form to compare: the reason's name, or {"layout", "participants"
// as [name, activity, isSelf, handRaised] with absent values null, "joined"}.
nlohmann::json roster_outcome_json(const roster_reader::WindowOutcome& outcome);

// The first element (depth first) whose `key` holds `text`, or whose "classes" hold it.
nlohmann::json& fixture_element(nlohmann::json& root, const std::string& key, const std::string& text);
// Removes that element from its parent's children.
void remove_fixture_element(nlohmann::json& root, const std::string& key, const std::string& text);

}  // namespace quorvil::testing
