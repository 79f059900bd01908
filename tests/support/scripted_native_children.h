// Shell scripts standing for the native import case's generator and parser children: the
// generator writes the five inputs and its runtime proof, the parser checks its request and
// writes its validation proof. A tail appended to either changes what it leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "selfcheck/native_import/input_validation.h"

namespace quorvil::testing {

inline constexpr std::string_view kScriptedGenerator =
    "mkdir native-inputs && for n in 'Picker document 预算.docx' 'Drop workbook 预算.xlsx' "
    "'Drop slides 预算.pptx' 'Drop reference 预算.pdf' 'Drop notes 预算.txt'; do printf '%s' \"$n\" > "
    "\"native-inputs/$n\"; done && printf '{\"contained\": true, \"formats\": 5}' > native-fixture-runtime.json";
inline constexpr std::string_view kScriptedParser =
    "test \"$(cat native-parser-request)\" = quorvil-native-parser-v1 && printf '{\"contained\": true, "
    "\"formats\": 5, \"structured\": true, \"unchanged\": true}' > native-fixture-validation.json";

inline selfcheck::OwnedCommand shell_script(const std::filesystem::path& root, std::string text) {
  auto command = selfcheck::owned_command("/bin/sh", root);
  command.spawn.argv.push_back("-c");
  command.spawn.argv.push_back(std::move(text));
  return command;
}

inline selfcheck::native_import::ChildrenFor scripted_native_children(std::string generator_tail = "",
                                                                      std::string parser_tail = "") {
  return [=](const std::filesystem::path& root) -> core::Result<selfcheck::native_import::ValidationChildren> {
    return selfcheck::native_import::ValidationChildren{shell_script(root, std::string(kScriptedGenerator) + generator_tail),
                                                        shell_script(root, std::string(kScriptedParser) + parser_tail)};
  };
}

}  // namespace quorvil::testing
