// The native import check's parser run: in a child process of its own it converts the five
// native inputs one by one with the program's document converter, admitting no Python but the
// contained one, checks each result against the words its document was written with, keeps its
// progress in "native-parser-progress.json" and, when all five passed, writes
// "native-fixture-validation.json".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kNativeParserRequestFile = "native-parser-request";
inline constexpr std::string_view kNativeParserRequest = "quorvil-native-parser-v1\n";
inline constexpr std::string_view kNativeParserProgressFile = "native-parser-progress.json";
inline constexpr std::string_view kNativeValidationFile = "native-fixture-validation.json";

// The request file was read and holds exactly the request line.
bool is_native_parser_request(const std::optional<std::string>& read);

// A table row "| <formula label> | 42 |" (or "42.0") in one section's text.
bool has_formula_cache_row(std::string_view section);

// Whether the converted input `index` holds its two sentinels and what its format adds: the
// phrases, and for the workbook and the slide deck exactly their two titled sections, each with
// its own sentinel only (and the workbook's first its formula row and its heading-like cell).
bool native_parse_matches(std::size_t index, const vocabulary::ParsedFile& parsed);

// What the converter offered for one input: the contained interpreter, or another one.
struct RuntimeOffers {
  bool contained = false;
  bool uncontained = false;
};

// Admits `candidate` only when it is `contained` (compared as paths), a regular file reached
// without a final link whose canonical path is `contained` too; notes the offer either way.
bool contained_runtime_filter(const std::filesystem::path& candidate, const std::filesystem::path& contained,
                              RuntimeOffers& offers);

// The run over the five inputs in order, stopping at the first that fails. Codes:
// "native_input_changed", "native_parser_not_contained", "native_document_or_structure_mismatch",
// "native_parser_input_changed", and the snapshot check's and the file writer's own.
core::Status run_native_parser_fixture(const std::filesystem::path& root, const std::filesystem::path& contained_python);

}  // namespace quorvil::selfcheck::recording
