/*
 * Assembles a hand-off in a single pass over one meeting: the selected to-dos, then summary and
 * transcript excerpts, attached files, screenshots and finally the collected warnings. Each step
 * appends its section to the same brief and its records to the same contents, so the call order is
 * also the order of the brief. Later steps depend on earlier ones: excerpts are looked up from the
 * to-dos already added, and screenshots receive the byte total of the files. The review token
 * comes last because it digests the finished brief and records. A failing step ends the build with
 * its error and no partial contents.
 */
#include "handoff/handoff_contents.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/text.h"
#include "handoff/handoff_brief.h"
#include "handoff/handoff_names.h"
#include "sharing/package_validation.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "todos/attached_file_target.h"
#include "todos/todo_store.h"
#include "visual/saved_screenshots.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/correction_text.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using vocabulary::CorrectionNote;

// State shared by the steps. The notes and attached paths are filled before the first step and
// only read afterwards, while `out` grows from step to step.
struct Build {
  HandoffContents out;
  std::vector<CorrectionNote> notes;
  std::vector<std::string> attached;
};

// Works on its own copy, so sorting leaves the caller's order alone; once sorted, equal values are
// neighbours.
bool has_duplicates(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) != values.end();
}

// Returns the chosen to-dos in stored order, not in the order of the selection, and that order
// gives the tasks their numbers in the brief.
core::Result<std::vector<todos::IpcTodoItem>> selected_todos(const storage::StorageRoot& root,
                                                             const HandoffSelection& selection) {
  auto all = todos::read_session_todos(root, selection.session_id);
  if (!all) return core::fail(all.error().message());
  if (selection.todo_ids.empty() || has_duplicates(selection.todo_ids)) {
    return core::fail("Select at least one task, without duplicates");
  }
  const std::set<std::string> wanted(selection.todo_ids.begin(), selection.todo_ids.end());
  std::vector<todos::IpcTodoItem> kept;
  for (auto& todo : *all) {
    if (wanted.contains(todo.id)) kept.push_back(std::move(todo));
  }
  // The ids are distinct by now, so a smaller count means that a selected to-do has gone: three
  // ids with two matches fail here instead of handing off two tasks.
  if (kept.size() != wanted.size()) return core::fail("The selected tasks changed; review them again");
  for (const auto& todo : kept) {
    if (todo.status == todos::TodoStatus::Executing) {
      return core::fail("Wait for the selected tasks to finish running in Quorvil");
    }
  }
  return kept;
}

// Resolves links and dot segments. A path that does not exist has no canonical form and gives
// none, as does any other file system error.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

// The attached path a resolved target stands for: the same text, or, for a path, the same file.
std::optional<std::string> bound_attached_path(std::string_view resolved, const std::vector<std::string>& attached) {
  for (const auto& path : attached) {
    if (path == resolved) return path;
  }
  // A bare name stops here; canonicalising it would look it up in the process's working directory
  // and could match an unrelated file.
  if (resolved.find_first_of("/\\") == std::string_view::npos) return std::nullopt;
  const auto target = canonical_or_none(fs::path(std::string(resolved)));
  if (!target) return std::nullopt;
  for (const auto& path : attached) {
    const auto canonical = canonical_or_none(fs::path(path));
    // Returns the path as it was attached, not its canonical form, because file ids and package
    // names are derived from the attached text.
    if (canonical && *canonical == *target) return path;
  }
  return std::nullopt;
}

// The to-do's target, pointing into the package when its file goes along; otherwise the
// "not included" text, which also becomes a warning.
std::string rewrite_target(const std::string& target, const Build& build, const std::set<std::string>& file_ids,
                           std::vector<std::string>& warnings) {
  const auto resolved = todos::resolve_attached_file_target(target, build.attached);
  const auto bound = resolved ? bound_attached_path(*resolved, build.attached) : std::nullopt;
  // Being attached is not enough: the file must also be selected, or the brief would point at
  // something the package does not contain.
  if (bound && file_ids.contains(attached_file_id(*bound))) return package_file_name(*bound);
  // An attached but unselected file is identified by its attached path, which gives the same id as
  // its file record; a target that matches no attachment is identified by its own text.
  std::string text = unbound_target_text(handoff_file_name(target), short_file_id(attached_file_id(bound ? *bound : target)));
  warnings.push_back(target_warning(text));
  return text;
}

// Takes the to-do by value and rewrites it, so the stored item stays unchanged. Description, hint
// and targets are altered before the to-do is kept, which makes the brief and the structured copy
// agree.
void add_todo(Build& build, todos::IpcTodoItem todo, std::size_t number, const std::set<std::string>& file_ids) {
  std::vector<std::string> warnings;
  todo.description = vocabulary::apply_correction_notes_to_text(todo.description, build.notes);
  append_task(build.out.brief, number, todo.description);
  if (todo.attribution == todos::TodoAttribution::NeedsFile) {
    std::string hint = todo.group_key ? handoff_file_name(*todo.group_key) : std::string();
    // A missing or blank group key still needs a readable hint, because the warning asks the user
    // for the file by this text.
    if (!todo.group_key || core::trim(hint).empty()) hint = "required document";
    todo.group_key = hint;
    warnings.push_back(needs_file_warning(number, hint));
  }
  if (todo.target_files) {
    for (auto& target : *todo.target_files) target = rewrite_target(target, build, file_ids, warnings);
    for (const auto& target : *todo.target_files) append_target(build.out.brief, target);
  }
  if (!warnings.empty()) {
    // The warnings are copied into the common list first and moved into the per-task list second;
    // the other way round the common list would receive nothing.
    build.out.warnings.insert(build.out.warnings.end(), warnings.begin(), warnings.end());
    build.out.task_warnings.emplace_back(todo.id, std::move(warnings));
  }
  // Error and response are results of an earlier run, so they are left out of the handed-off task
  // and of the digest.
  todo.error.reset();
  todo.response.reset();
  build.out.todos.push_back(std::move(todo));
}

// Lists every cited reference once, in order of first citation. Two tasks citing A, B and B, C
// give A, B, C, so a shared excerpt is not repeated in the brief.
std::vector<std::string> cited_references(const std::vector<todos::IpcTodoItem>& todos) {
  std::vector<std::string> references;
  std::set<std::string> seen;
  for (const auto& todo : todos) {
    for (const auto& reference : todo.utterances) {
      if (seen.insert(reference).second) references.push_back(reference);
    }
  }
  return references;
}

// Must run after the to-dos are added, since their utterances decide what is quoted. A reference
// that cannot be resolved is counted and reported in one warning; it does not fail the hand-off.
core::Status add_evidence(Build& build, const std::vector<storage::TranscriptLine>& lines) {
  append_evidence_heading(build.out.brief);
  std::vector<EvidenceExcerpt> excerpts;
  std::size_t dropped = 0;
  for (const auto& reference : cited_references(build.out.todos)) {
    auto excerpt = resolve_evidence_reference(reference, lines);
    if (excerpt) {
      excerpts.push_back(std::move(*excerpt));
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) build.out.warnings.push_back(unavailable_excerpts_warning(dropped));
  // Sorts what has been gathered up to here, the task warnings and the excerpt count. Screenshot
  // warnings are added later and follow in their own order.
  std::sort(build.out.warnings.begin(), build.out.warnings.end());
  // The keys are views into the ids in `lines`, which outlives the map. For a repeated id emplace
  // keeps the first index, the same line that resolve_evidence_reference picks.
  std::map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < lines.size(); ++i) position.emplace(lines[i].id, i);
  // Puts excerpts in transcript order, then by start within a line; the stable sort keeps citation
  // order for equal positions. The lookup cannot miss, because each line_id was copied from one of
  // these lines.
  std::stable_sort(excerpts.begin(), excerpts.end(), [&](const EvidenceExcerpt& a, const EvidenceExcerpt& b) {
    return std::pair(position.at(a.line_id), a.start) < std::pair(position.at(b.line_id), b.start);
  });
  for (const auto& excerpt : excerpts) {
    const auto& line = lines[position.at(excerpt.line_id)];
    // The text is cut again from the full line instead of using excerpt.text, because the range
    // counts UTF-16 units of the uncorrected line and the notes are applied along with the cut.
    const auto text = vocabulary::correct_text_range(line.text, excerpt.start, excerpt.end, build.notes);
    if (!text) return core::fail("Supporting transcript excerpt has an invalid range");
    append_excerpt(build.out.brief, speaker_display_label(line.speaker), *text);
  }
  return {};
}

// Speaker state is loaded only when one of the two parts is wanted, so a failure to load it cannot
// block a hand-off without them.
core::Status add_summary_and_evidence(Build& build, const storage::StorageRoot& root, const HandoffSelection& selection) {
  if (!selection.include_summary && !selection.include_evidence) return {};
  auto state = speaker_evidence::load_speaker_state(root, selection.session_id);
  if (!state) return core::fail(state.error().message());
  if (selection.include_summary && state->summary_text) {
    // An outdated summary stops the build only when it would be included. A meeting without a
    // summary simply gets no summary section.
    if (state->summary_evidence_changed) {
      return core::fail("The transcript changed. Regenerate the summary before preparing this handoff.");
    }
    append_summary(build.out.brief, *state->summary_text);
  }
  if (selection.include_evidence) return add_evidence(build, state->lines);
  return {};
}

// At most the limit plus one byte, read through the one descriptor opened.
core::Result<std::string> read_selected_file(const std::string& path, const std::string& name) {
  const core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) return core::fail(fmt::format("Cannot read {}", name));
  // The extra byte tells a file exactly at the limit, which passes, from a longer one, without
  // reading the rest of the longer one.
  auto bytes = storage::read_file_prefix(fd.get(), kMaxHandoffFileBytes + 1);
  if (!bytes) return core::fail(fmt::format("Cannot read {}", name));
  return std::move(*bytes);
}

// Records every attached file, selected or not, but reads and packages only the selected ones.
// Returns the bytes packaged, which the screenshots then count on from.
core::Result<std::uint64_t> add_files(Build& build, const HandoffSelection& selection) {
  if (has_duplicates(selection.file_ids)) return core::fail("Duplicate file selection");
  const std::set<std::string> wanted(selection.file_ids.begin(), selection.file_ids.end());
  std::uint64_t total = 0;
  std::set<std::string> recorded;
  for (const auto& path : build.attached) {
    std::string id = attached_file_id(path);
    // The same path attached twice has one id and is recorded, read and counted once.
    if (!recorded.insert(id).second) continue;
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // unavailable, which is an error only for a selected file.
    const bool available = fs::exists(fs::path(path), error);
    std::string name = handoff_file_name(path);
    if (wanted.contains(id)) {
      if (!available) return core::fail(fmt::format("Context file is unavailable: {}", name));
      std::string bytes = QV_TRY(read_selected_file(path, name));
      total += bytes.size();
      if (bytes.size() > kMaxHandoffFileBytes || total > kMaxHandoffTotalBytes) {
        return core::fail("Local handoff supports 25 MB per file and 100 MB total");
      }
      std::string package_name = package_file_name(path);
      append_attached_file(build.out.brief, package_name);
      build.out.package_files.push_back({std::move(package_name), std::move(bytes)});
    }
    build.out.files.push_back({std::move(id), std::move(name), path, available});
  }
  // Runs after the loop, when all attached ids are known, and catches a selected id that belongs
  // to none of them.
  for (const auto& id : wanted) {
    if (!recorded.contains(id)) return core::fail("A selected file is no longer attached to this meeting");
  }
  return total;
}

core::Status add_screenshots(Build& build, const fs::path& meeting_dir, const HandoffSelection& selection,
                             std::uint64_t total) {
  const visual::SavedScreenshotRequest request{.copy = selection.include_screenshots, .index = false, .selection = {}};
  auto set = visual::select_handoff_screenshots(meeting_dir, request, total);
  // A failed lookup matters only when the pictures were asked for. Otherwise the hand-off goes on
  // without them and the screenshot count stays 0.
  if (!set && selection.include_screenshots) return core::fail(set.error().message);
  if (!set) return {};
  if (!set->entries.empty()) append_screenshot_heading(build.out.brief);
  for (std::size_t k = 0; k < set->entries.size(); ++k) {
    auto& entry = set->entries[k];
    append_screenshot(build.out.brief, k + 1, entry.file_name);
    for (auto& reference : entry.references) {
      // Spoken words are transcript content, so without the evidence option the reference keeps
      // its two times and loses its text.
      reference.transcript_text = selection.include_evidence
                                      ? vocabulary::apply_correction_notes_to_text(reference.transcript_text, build.notes)
                                      : std::string();
      reference.image_file.clear();
      append_reference(build.out.brief, reference.captured_at_ms, reference.speech_timestamp_ms, reference.transcript_text);
    }
    // The references are moved out only now, after the loop above has written them to the brief.
    build.out.screenshots.push_back({entry.file_name, entry.digest, std::move(entry.references)});
  }
  build.out.warnings.insert(build.out.warnings.end(), set->warnings.begin(), set->warnings.end());
  for (auto& file : set->files) {
    build.out.package_files.push_back({std::move(file.file_name), std::string(file.bytes.begin(), file.bytes.end())});
  }
  build.out.screenshot_count = set->available;
  return {};
}

core::Json file_records_json(const std::vector<HandoffFileRecord>& files) {
  core::Json list = core::Json::array();
  for (const auto& file : files) {
    list.push_back({{"id", file.id}, {"name", file.name}, {"sourcePath", file.source_path}, {"available", file.available}});
  }
  return list;
}

core::Json screenshot_digest_json(const std::vector<HandoffScreenshot>& screenshots) {
  core::Json list = core::Json::array();
  for (const auto& shot : screenshots) {
    core::Json references = core::Json::array();
    for (const auto& reference : shot.references) {
      // The picture's own file is the shot's; each reference says only where it was seen.
      core::Json item = visual::visual_reference_json(reference);
      item.erase("imageFile");
      references.push_back(std::move(item));
    }
    list.push_back({{"path", shot.path}, {"sha256", shot.sha256}, {"references", std::move(references)}});
  }
  return list;
}

// Digests file contents by their hash and everything else as text, in a fixed order. Unselected
// files take part through their records, so one that disappears changes the token too, as does an
// edit to a selected file that keeps its name and size.
std::string review_token(const fs::path& meeting_root, std::string_view session_id, const HandoffContents& contents) {
  std::string digested = core::sanitize_utf8(meeting_root.string());
  digested += session_id;
  digested += core::to_compact_json(todos::todo_items_to_json(contents.todos));
  digested += contents.brief;
  digested += core::to_compact_json(file_records_json(contents.files));
  digested += core::to_compact_json(screenshot_digest_json(contents.screenshots));
  for (const auto& file : contents.package_files) {
    digested += file.path;
    digested += core::sha256_hex(file.bytes);
  }
  return core::sha256_hex(digested);
}

}  // namespace

std::optional<EvidenceExcerpt> resolve_evidence_reference(std::string_view reference,
                                                          const std::vector<storage::TranscriptLine>& lines) {
  // The passage is tried first. If its line is absent or its offsets do not fit the text, control
  // falls through to the whole-line lookup, which compares the entire reference with the line ids.
  if (const auto passage = sharing::parse_passage_reference(reference)) {
    for (const auto& line : lines) {
      if (line.id != passage->line_id) continue;
      const auto from = core::utf16_offset_to_byte(line.text, passage->start);
      const auto to = core::utf16_offset_to_byte(line.text, passage->end);
      if (from && to && *from <= *to) {
        return EvidenceExcerpt{line.id, line.text.substr(*from, *to - *from), passage->start, passage->end};
      }
      break;
    }
  }
  for (const auto& line : lines) {
    if (line.id != reference) continue;
    const std::string_view trimmed = core::trim(line.text);
    if (trimmed.empty()) return std::nullopt;
    // The trimmed view points into line.text, so the pointer difference is the number of bytes
    // trimmed in front. For "  hi " it is 2, and the range becomes 2 to 4 in UTF-16 units.
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - line.text.data());
    const std::size_t start = core::utf16_length(std::string_view(line.text).substr(0, lead));
    return EvidenceExcerpt{line.id, std::string(trimmed), start, start + core::utf16_length(trimmed)};
  }
  return std::nullopt;
}

// Checks the meeting id before anything is loaded with it, and loads metadata, to-dos and notes
// before the brief is begun.
core::Result<HandoffContents> build_handoff_contents(const storage::StorageRoot& root, const HandoffSelection& selection) {
  QV_TRY(validate_meeting_id(selection.session_id));
  auto meeting = storage::load_session_metadata(root, selection.session_id);
  if (!meeting) return core::fail(meeting.error().message());
  auto kept = QV_TRY(selected_todos(root, selection));
  auto notes = vocabulary::load_merged_correction_notes(root, selection.session_id);
  if (!notes) return core::fail(notes.error().message());

  Build build{.out = {}, .notes = std::move(*notes), .attached = meeting->context_files};
  build.out.meeting_name = meeting->name;
  append_heading(build.out.brief, meeting->name);
  const std::set<std::string> file_ids(selection.file_ids.begin(), selection.file_ids.end());
  for (std::size_t i = 0; i < kept.size(); ++i) add_todo(build, std::move(kept[i]), i + 1, file_ids);
  QV_TRY(add_summary_and_evidence(build, root, selection));
  const std::uint64_t total = QV_TRY(add_files(build, selection));
  const fs::path meeting_dir = storage::session_dir_path(root, selection.session_id);
  QV_TRY(add_screenshots(build, meeting_dir, selection, total));
  // Has to follow every step that can add a warning, and to precede the token, which covers the
  // warnings through the brief.
  append_missing_context(build.out.brief, build.out.warnings);

  auto meeting_root = storage::scoped_storage_root(root);
  if (!meeting_root) return core::fail(meeting_root.error().message());
  build.out.review_token = review_token(*meeting_root, selection.session_id, build.out);
  // A member of a local is not moved implicitly on return; without the explicit move all packaged
  // bytes would be copied.
  return std::move(build.out);
}

}  // namespace quorvil::handoff
