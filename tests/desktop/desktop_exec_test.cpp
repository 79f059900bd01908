#include "core/desktop_exec.h"

#include <gtest/gtest.h>

#include "shell/desktop_entry.h"

namespace quorvil::core {
namespace {

// The program of an entry the program writes reads back as the path it was written for,
// whatever the path holds that the key's quoting, its string value or its field codes escape.
TEST(DesktopExecTest, TheProgramOfAWrittenEntryReadsBackAsItsPath) {
  for (const std::string path : {"/usr/bin/quorvil", "/home/ana maria/.local/bin/quorvil", "/opt/q\"uote/quorvil",
                                 "/opt/back\\slash/quorvil", "/opt/$HOME`id`/quorvil", "/opt/100%/quorvil",
                                 "/opt/%%u\\\\\"/quorvil"}) {
    const auto text = shell::desktop_entry_text(path, {"quorvil"});
    const auto exec = text.find("\nExec=") + 6;
    const auto line = text.substr(exec, text.find('\n', exec) - exec);
    EXPECT_EQ(desktop_exec_program(line), path) << line;
  }
}

TEST(DesktopExecTest, AnUnquotedProgramEndsAtItsFirstSpaceAndAnUnclosedQuoteIsNone) {
  EXPECT_EQ(desktop_exec_program("/usr/bin/quorvil %u"), "/usr/bin/quorvil");
  EXPECT_EQ(desktop_exec_program("quorvil"), "quorvil");
  EXPECT_EQ(desktop_exec_program("\"/usr/bin/quorvil %u"), std::nullopt);
}

}  // namespace
}  // namespace quorvil::core
