// The five documents of the native import check, inside its root, and the one rule by which a
// set of picked, dropped or attached paths counts as exactly some of them: the picker, the chat
// attachment and the drops on the chat and widget windows all ask it.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorvil::host {

inline constexpr std::string_view kNativeInputsFolder = "native-inputs";
inline constexpr std::array<std::string_view, 5> kNativeInputNames = {
    "Picker document 预算.docx", "Drop workbook 预算.xlsx", "Drop slides 预算.pptx", "Drop reference 预算.pdf",
    "Drop notes 预算.txt"};

// `root`/"native-inputs"/<name> for each input, in the order above. Touches no file.
std::array<std::filesystem::path, 5> native_input_paths(const std::filesystem::path& root);

// True when `selected` are exactly the inputs at `expected` (each 0 to 4), in any order: each a
// regular file reached without a link, named by its canonical path, none twice. `root` is the
// canonical check root.
bool is_native_import_fixture_selection(const std::filesystem::path& root, std::span<const std::string> selected,
                                        std::span<const std::size_t> expected);

}  // namespace quorvil::host
