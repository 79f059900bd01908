/*
 * Converts the five documents one by one and checks that each parse holds the expected words and
 * structure and came from the contained interpreter. The input snapshot is verified before the
 * first conversion and again after the last, so a result counts only for unchanged documents. A
 * progress file records the current document and phase, and the first failure ends the run with a
 * code. The validation file is written only when everything has passed.
 */
#include "selfcheck/recording/native_parser_run.h"

#include <sys/stat.h>

#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "host/native_import_selection.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/recording/native_fixture_words.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "vocabulary/document_conversion.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// The plain text notes, the one input that may be parsed without the interpreter being offered.
constexpr std::size_t kNotesIndex = 4;
constexpr std::string_view kNotContained = "native_parser_not_contained";
constexpr std::string_view kMismatch = "native_document_or_structure_mismatch";

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Two titled sections, the first holding only the first sentinel and the second only the late.
bool two_sections(const vocabulary::ParsedFile& parsed, const std::array<std::string_view, 2>& titles,
                  const NativeSentinels& sentinels) {
  // Exactly two pages are required: if the workbook's "## Not a sheet" cell were taken for a
  // section, there would be three.
  if (parsed.quality != vocabulary::ParseQuality::Structured || parsed.pages.size() != 2) return false;
  const auto& first = parsed.pages[0];
  const auto& second = parsed.pages[1];
  return first.title == titles[0] && second.title == titles[1] && holds(first.content, sentinels.first) &&
         !holds(first.content, sentinels.late) && holds(second.content, sentinels.late) &&
         !holds(second.content, sentinels.first);
}

// The same file is written each time, so it tells only the latest step; after a full pass it holds
// index 4 and "complete".
core::Status write_progress(const fs::path& root, std::size_t index, std::string_view phase) {
  const core::Json progress{{"index", index}, {"phase", phase}};
  return write_check_file(root / kNativeParserProgressFile, progress.dump(2));
}

// Writes the failing phase and answers its code, or the writer's when that write failed.
core::Status stop_at(const fs::path& root, std::size_t index, std::string_view phase, std::string_view code) {
  if (auto written = write_progress(root, index, phase); !written) return written;
  return check_failure(code);
}

}  // namespace

bool is_native_parser_request(const std::optional<std::string>& read) { return read && *read == kNativeParserRequest; }

bool has_formula_cache_row(std::string_view section) {
  while (!section.empty()) {
    const auto end = section.find('\n');
    const std::string_view line = section.substr(0, end);
    section = end == std::string_view::npos ? std::string_view{} : section.substr(end + 1);
    if (!holds(line, "|")) continue;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
      const auto bar = line.find('|', start);
      pieces.push_back(core::trim(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    // The outer bars leave an empty piece at each end: "| FORMULACACHE42 | 42 |" splits into "",
    // the label, "42" and "". A row with a third cell gives five pieces and does not count.
    if (pieces.size() == 4 && pieces[0].empty() && pieces[3].empty() && pieces[1] == kNativeFormulaLabel &&
        (pieces[2] == "42" || pieces[2] == "42.0")) {
      return true;
    }
  }
  return false;
}

bool native_parse_matches(std::size_t index, const vocabulary::ParsedFile& parsed) {
  if (index >= kNativeSentinels.size() || parsed.error || parsed.pages.empty()) return false;
  const NativeSentinels& sentinels = kNativeSentinels[index];
  std::string joined;
  for (const auto& page : parsed.pages) {
    // The line break keeps a sentinel from being formed by the end of one page and the start of
    // the next.
    if (!joined.empty()) joined += '\n';
    joined += page.content;
  }
  if (!holds(joined, sentinels.first) || !holds(joined, sentinels.late)) return false;
  switch (index) {
    case 0:
      return holds(joined, kNativeDocumentPhrase);
    case 1:
      return two_sections(parsed, kNativeSheets, sentinels) && has_formula_cache_row(parsed.pages[0].content) &&
             holds(parsed.pages[0].content, kNativeSheetHeadingText);
    case 2:
      return two_sections(parsed, kNativeSlides, sentinels);
    case kNotesIndex:
      return holds(joined, kNativeNotesPhrase);
    // Index 3, the PDF, needs only its two sentinels; no titles or page count are checked.
    default:
      return true;
  }
}

bool contained_runtime_filter(const fs::path& candidate, const fs::path& contained, RuntimeOffers& offers) {
  // Debian's /usr/bin/python3 is a link to the versioned interpreter: the two canonical forms
  // are compared, and the one they name must be a regular file.
  bool admitted = false;
  // The spelling must match too: /usr/bin/python3.11 is refused and marked uncontained even where
  // /usr/bin/python3 links to it.
  if (candidate == contained) {
    std::error_code error;
    const fs::path resolved = fs::canonical(candidate, error);
    // The second lookup is skipped after an error, because its success would clear the error code
    // of the first.
    const fs::path expected = error ? fs::path() : fs::canonical(contained, error);
    struct stat entry {};
    admitted = !error && resolved == expected && ::lstat(resolved.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
  }
  (admitted ? offers.contained : offers.uncontained) = true;
  return admitted;
}

core::Status run_native_parser_fixture(const fs::path& root, const fs::path& contained_python) {
  auto before = verify_input_snapshot(root);
  if (!before) return std::unexpected(before.error());
  if (!*before) return check_failure("native_input_changed");
  const auto inputs = host::native_input_paths(root);
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    if (auto written = write_progress(root, index, "started"); !written) return written;
    // Fresh for each document, so an offer made for one cannot count for the next. The filter
    // below holds it by reference and must not outlive this round.
    RuntimeOffers offers;
    vocabulary::ConversionOptions options;
    options.runtime_filter = [&](std::string_view program) {
      return contained_runtime_filter(fs::path(program), contained_python, offers);
    };
    const auto parsed = vocabulary::convert_document_with_markitdown(inputs[index].string(), options);
    // An uncontained offer fails the run even though the filter refused it. Without any contained
    // offer, a good parse would not show that the interpreter made it, so that fails as well.
    if (offers.uncontained || (index != kNotesIndex && !offers.contained)) {
      return stop_at(root, index, "uncontained", kNotContained);
    }
    if (!native_parse_matches(index, parsed)) return stop_at(root, index, "mismatch", kMismatch);
    if (auto written = write_progress(root, index, "complete"); !written) return written;
  }
  // A change found here has its own code, which tells it apart from inputs that had already
  // changed before the run.
  auto after = verify_input_snapshot(root);
  if (!after) return std::unexpected(after.error());
  if (!*after) return check_failure("native_parser_input_changed");
  const core::Json validation{{"contained", true}, {"formats", inputs.size()}, {"structured", true}, {"unchanged", true}};
  return write_check_file(root / kNativeValidationFile, validation.dump(2));
}

}  // namespace quorvil::selfcheck::recording
