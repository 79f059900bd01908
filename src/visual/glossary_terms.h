// The screenshot glossary's own steps for the transcript correction: which screenshots may be
// shown to the model, its answer read into a short list of clean terms, the one reference
// document they make, and the cache in "glossary.json" keyed by everything that decides the
// answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "visual/visual_references.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::visual {

inline constexpr std::string_view kGlossaryFileName = "glossary.json";
inline constexpr std::size_t kMaxGlossaryCandidates = 500;
inline constexpr std::size_t kMaxGlossaryAnswerBytes = 65'536;
inline constexpr std::uint64_t kMaxGlossaryCacheBytes = 65'536;
inline constexpr std::size_t kMaxGlossaryTerms = 100;
inline constexpr std::size_t kMaxGlossaryTermChars = 100;
inline constexpr std::string_view kGlossaryKeyPrefix = "screenshot-glossary-v1-1600";
inline constexpr std::string_view kGlossaryDocumentPath = "meeting-screenshot-glossary";
inline constexpr std::string_view kGlossaryDocumentName =
    "Screenshot terminology (fallible visual evidence; not spoken content)";
inline constexpr std::string_view kGlossaryExceedsLimit = "Screenshot glossary exceeds limit";
inline constexpr std::string_view kInvalidGlossaryResponse = "Invalid screenshot glossary response";

// The screenshots as the final review leaves them, the first reference of each image, at
// most 500.
core::Result<std::vector<VisualReference>> collect_glossary_candidates(const std::filesystem::path& folder);

// The accepted terms in answer order: trimmed, not empty, at most 100 characters, no control
// character, no case-insensitive repeat; at most 100.
core::Result<std::vector<std::string>> parse_glossary_terms(std::string_view answer);

// One page of the terms, a line each; none without terms.
std::optional<vocabulary::ParsedFile> build_glossary_document(const std::vector<std::string>& terms);

// The digest of the prompt's identity and every candidate's name.
std::string glossary_snapshot_key(std::string_view prompt_identity, const std::vector<VisualReference>& candidates);

// The cached terms when "glossary.json" holds them for this key; none for any other file.
std::optional<std::vector<std::string>> read_glossary_cache(const std::filesystem::path& folder, std::string_view key);
// {"key","terms"}, compact.
core::Result<std::string> serialize_glossary_cache(std::string_view key, const std::vector<std::string>& terms);

}  // namespace quorvil::visual
