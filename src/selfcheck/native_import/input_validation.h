// The native import case's five documents made and proven in a fresh check root: the copy's
// Python generates them, they are snapshotted, and the program's own executable, as a child of
// its own, parses each against the words it was written with; a readback only re-checks them
// against the snapshot. The reason a validation ended with is the failure's code.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/owned_child.h"

namespace quorvil::selfcheck::native_import {

inline constexpr std::string_view kNativeTmpFolder = "native-tmp";
inline constexpr std::chrono::seconds kGeneratorLimit{60};
inline constexpr std::chrono::seconds kParserLimit{120};

// The two children of a fresh validation, each with its working directory, environment and
// arguments in place.
struct ValidationChildren {
  OwnedCommand generator;
  OwnedCommand parser;
};

// How the children are made for a root, once the root passed its first checks.
using ChildrenFor = std::function<core::Result<ValidationChildren>(const std::filesystem::path& root)>;

// The program's own children: the contained Python running the generator in a cleared
// environment, and `executable` in its parser mode in another. Codes: those of
// resolve_contained_python.
ChildrenFor contained_children(std::filesystem::path executable);

// A fresh root's validation. Codes: "native_root_invalid", "fixture_path_invalid",
// "native_inputs_must_be_fresh", the children's own, "native_tmp_not_fresh", those of
// run_fixture_child, "native_generator_proof_missing", "native_generator_proof_invalid",
// "native_generator_not_contained", "native_inputs_missing", "native_inputs_not_exact", those of
// the snapshot, "native_input_changed", "native_parser_request_not_fresh",
// "native_parser_request_failed", "native_parser_proof_missing", "native_parser_proof_invalid".
core::Task<core::Status> validate_fresh_inputs(std::filesystem::path root, ChildrenFor children);

// A readback's: the inputs as the snapshot has them. Codes: those of the snapshot,
// "native_originals_changed".
core::Status validate_readback_inputs(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck::native_import
