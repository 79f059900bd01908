#include "visual/glossary_terms.h"

#include <set>
#include <system_error>

#include "core/code_points.h"
#include "core/json.h"
#include "core/json_strict.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "visual/group_review.h"
#include "visual/review_results.h"

namespace quorvil::visual {
namespace {

bool has_control_character(std::u32string_view text) {
  for (const char32_t c : text) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

core::Result<std::vector<VisualReference>> collect_glossary_candidates(const std::filesystem::path& folder) {
  auto references = QV_TRY(load_review_references(folder));
  references = apply_review_to_references(folder, std::move(references));
  std::vector<VisualReference> candidates;
  std::set<std::string> seen;
  for (auto& reference : references) {
    if (candidates.size() == kMaxGlossaryCandidates) break;
    if (seen.insert(reference.image_file).second) candidates.push_back(std::move(reference));
  }
  return candidates;
}

core::Result<std::vector<std::string>> parse_glossary_terms(std::string_view answer) {
  if (answer.size() > kMaxGlossaryAnswerBytes) return core::fail(std::string(kGlossaryExceedsLimit));
  auto parsed = core::parse_json(unwrap_model_json(answer));
  if (!parsed || !parsed->is_array()) return core::fail(std::string(kInvalidGlossaryResponse));
  for (const auto& element : *parsed) {
    if (!element.is_string()) return core::fail(std::string(kInvalidGlossaryResponse));
  }
  std::vector<std::string> terms;
  std::set<std::string> lowered;
  for (const auto& element : *parsed) {
    const std::u32string points = core::utf8_to_code_points(element.get_ref<const std::string&>());
    const std::u32string_view term = core::trim_unicode_whitespace(points);
    if (term.empty() || term.size() > kMaxGlossaryTermChars || has_control_character(term)) continue;
    std::string text = core::code_points_to_utf8(term);
    if (!lowered.insert(core::to_lower_unicode(text)).second) continue;
    terms.push_back(std::move(text));
    if (terms.size() == kMaxGlossaryTerms) break;
  }
  return terms;
}

std::optional<vocabulary::ParsedFile> build_glossary_document(const std::vector<std::string>& terms) {
  if (terms.empty()) return std::nullopt;
  std::string text;
  for (const auto& term : terms) {
    if (!text.empty()) text += '\n';
    text += term;
  }
  vocabulary::ParsedFile document;
  document.source_path = std::string(kGlossaryDocumentPath);
  document.file_name = std::string(kGlossaryDocumentName);
  document.extension = "txt";
  document.pages = {vocabulary::ParsedPage{.page = 1, .title = std::nullopt, .content = std::move(text)}};
  document.quality = vocabulary::parse_quality_of(document.pages);
  return document;
}

std::string glossary_snapshot_key(std::string_view prompt_identity, const std::vector<VisualReference>& candidates) {
  std::string text = std::string(kGlossaryKeyPrefix) + std::string(prompt_identity);
  for (const auto& candidate : candidates) text += candidate.image_file;
  return core::sha256_hex(text);
}

std::optional<std::vector<std::string>> read_glossary_cache(const std::filesystem::path& folder, std::string_view key) {
  const auto path = folder / kGlossaryFileName;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxGlossaryCacheBytes) return std::nullopt;
  auto text = core::read_text_file(path);
  if (!text) return std::nullopt;
  auto cache = core::parse_json_unique_keys(*text);
  if (!cache || !cache->is_object()) return std::nullopt;
  const auto stored_key = cache->find("key");
  const auto stored_terms = cache->find("terms");
  if (stored_key == cache->end() || !stored_key->is_string() || stored_terms == cache->end() || !stored_terms->is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> terms;
  for (const auto& term : *stored_terms) {
    if (!term.is_string()) return std::nullopt;
    terms.push_back(term.get<std::string>());
  }
  if (*stored_key != key) return std::nullopt;
  return terms;
}

core::Result<std::string> serialize_glossary_cache(std::string_view key, const std::vector<std::string>& terms) {
  try {
    return core::to_compact_json(core::Json{{"key", key}, {"terms", terms}});
  } catch (const std::exception&) {
    return core::fail("Could not serialize screenshot glossary");
  }
}

}  // namespace quorvil::visual
