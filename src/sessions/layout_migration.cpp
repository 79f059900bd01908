/*
 * Moves the files of an older meeting folder into its "data" folder, one rename at a time, and
 * then rebuilds the Markdown files from them. No progress is recorded: the items still lying
 * directly in the folder are what is left to do, so a later call goes on where an aborted one
 * stopped. The restore functions can also be called on their own and return their errors, which
 * the migration ignores.
 */
#include "sessions/layout_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "todos/meeting_markdown.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

struct LegacyItem {
  const char* name;
  bool folder;
};

// The order is also the order of moving: when a rename fails, the items after it stay where they
// are. Each name is used unchanged in the "data" folder.
constexpr std::array<LegacyItem, 9> kLegacyItems = {{{"transcript.json", false},
                                                     {"todos.json", false},
                                                     {"chat.json", false},
                                                     {"edited_files.json", false},
                                                     {"correction_notes.json", false},
                                                     {"batch_words.json", false},
                                                     {"realtime_transcript.json", false},
                                                     {"all_action_items.json", false},
                                                     {"parsed_context", true}}};

bool present(const fs::path& path) {
  struct stat status{};
  // lstat does not follow a final link, so a link whose target is gone still counts as present and
  // is not overwritten by a move.
  return ::lstat(path.c_str(), &status) == 0;
}

// Whether any item lies in the folder (in table order, up to the first). The names are looked
// up from the folder opened once, so that its path is walked once and not for every item; a
// folder that cannot be opened so (out of descriptors, say) is probed through its path.
bool holds_legacy_item(const fs::path& session_folder) {
  // O_PATH gives a descriptor that serves only for lookups and needs no read permission on the
  // folder itself.
  const int folder = ::open(session_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    return std::ranges::any_of(kLegacyItems, [&](const LegacyItem& item) { return present(session_folder / item.name); });
  }
  const bool any = std::ranges::any_of(kLegacyItems, [&](const LegacyItem& item) {
    struct stat status{};
    // Links are not followed here either, so this way and the one through `present` give the same
    // answer.
    return ::fstatat(folder, item.name, &status, AT_SYMLINK_NOFOLLOW) == 0;
  });
  ::close(folder);
  return any;
}

void report(const std::string& line) {
  // Text and newline go out in one call, so that output from another thread cannot land between
  // them.
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::string shown_name(const LegacyItem& item) { return std::string(item.name) + (item.folder ? "/" : ""); }

}  // namespace

void migrate_session_layout(const storage::StorageRoot& root, const fs::path& session_folder) {
  // Tested before anything is created, so a folder without old items gains no "data" folder. A
  // duplicate left in place makes this test succeed again, and its message is repeated on later
  // calls.
  if (!holds_legacy_item(session_folder)) return;

  std::string name = session_folder.filename().string();
  std::string label = core::is_valid_utf8(name) && !name.empty() ? name : "<unknown>";
  fs::path data = session_folder / "data";
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) {
    report("[SessionStorage] migrate: failed to create data/ for session=" + label + " error=" + ec.message());
    return;
  }
  int moved = 0;
  for (const auto& item : kLegacyItems) {
    fs::path from = session_folder / item.name;
    if (!present(from)) continue;
    fs::path to = data / item.name;
    // rename replaces an existing target without asking, so this test is what protects the copy in
    // "data". The other items are still moved.
    if (present(to)) {
      report("[SessionStorage] migrate: duplicate " + shown_name(item) + " at root and data/ for session=" + label +
             " \u2014 keeping data/ copy, leaving root copy in place");
      continue;
    }
    // A set error code means failure. Items moved before it stay in "data", and the Markdown files
    // are not rebuilt in this call.
    if (auto failure = storage::file_system_seam().rename(from, to)) {
      report("[SessionStorage] migrate: rename " + shown_name(item) + " failed for session=" + label +
             " error=" + failure.message() + " \u2014 aborting migration for this session");
      return;
    }
    ++moved;
  }
  (void)restore_todos_markdown(root, label);
  (void)restore_transcript_markdown(root, label);
  report("[SessionStorage] migrate: session=" + label + " moved " + std::to_string(moved) + " item(s) into data/");
}

storage::StorageStatus restore_todos_markdown(const storage::StorageRoot& root, std::string_view session_id) {
  auto scoped = scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  fs::path folder = *scoped / session_id;
  if (present(folder / "todos.md") || !present(folder / "data" / "todos.json")) return {};
  auto text = storage::read_utf8_file(folder / "data" / "todos.json");
  if (!text) return std::unexpected(text.error());
  auto items = todos::parse_todo_list(*text);
  if (!items) return std::unexpected(storage::SessionStorageError::json(items.error().message));
  return todos::write_todos_markdown(root, session_id, *items);
}

storage::StorageStatus restore_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id) {
  // The writing happens inside the callback, so it uses the very state and resolved root that the
  // helper passes in.
  return speaker_evidence::with_consistent_speaker_state(root, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& resolved) {
    return write_derived_transcript_markdown(resolved, session_id, state);
  });
}

storage::StorageStatus write_derived_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                                const speaker_evidence::SpeakerState& state) {
  // Lines that can be derived are written out. Otherwise an existing transcript.md gives an error
  // and is left untouched, while a missing one is success with nothing written.
  if (state.transcript_derivable()) return todos::write_transcript_markdown(root, session_id, state.lines);
  if (present(session_dir_path(root, session_id) / "transcript.md")) {
    return std::unexpected(
        storage::SessionStorageError::invalid_path("Saved transcript evidence is unavailable; derived transcript cannot be verified"));
  }
  return {};
}

}  // namespace quorvil::sessions
