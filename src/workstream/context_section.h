// The section of a meeting prompt about the attached files: each parsed file's pages and
// each other file's text, within one byte budget, followed by the vocabulary memory block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workstream/context_files.h"

namespace quorvil::workstream {

// `other_paths`: the context paths that are not the source path of a parsed file. With
// neither files nor paths the section is the memory block alone.
std::string build_parsed_context_section(const std::vector<ParsedFile>& parsed,
                                         const std::vector<std::string>& other_paths, std::string_view memory_block);

}  // namespace quorvil::workstream
