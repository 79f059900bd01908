// Whether a run that was to make a new file made one. The agent saves a new file in the
// meeting's output folder; its reply is no proof (a failed tool call still ends in "I wrote
// the draft."), so the folder is listed before the turn and compared after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quorvil::todo_commands {

inline constexpr std::string_view kNoNewFileMade =
    "The run was to make a new file but made none: nothing was written to the meeting's output folder, although the "
    "agent's reply said it was done";

struct OutputFolderFile {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
  bool operator==(const OutputFolderFile&) const = default;
};

// The regular files under the folder (relative path to size and time of the last write); a
// folder that cannot be read lists what could be read.
using OutputFolderListing = std::map<std::string, OutputFolderFile>;
OutputFolderListing list_output_folder(const std::filesystem::path& folder);

// True when the folder holds a file that `before` did not, or one written since.
bool made_a_file_since(const OutputFolderListing& before, const std::filesystem::path& folder);

}  // namespace quorvil::todo_commands
