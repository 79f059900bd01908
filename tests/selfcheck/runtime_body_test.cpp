/*
 * Tests four separate pieces of the runtime check: the reading of a fixture's JSON summary, the
 * bytes of a generated sound, the rule for where resolved tools may lie, and how a parser worker's
 * end becomes an error code. They share no state. The resource and worker tests build a new
 * temporary directory for each row, so one row's files cannot decide the next. Expected errors are
 * optional codes, where no value means success.
 */
#include <gtest/gtest.h>

#include "selfcheck/fixture_script.h"
#include "selfcheck/owned_child.h"
#include "selfcheck/runtime_check_body.h"
#include "selfcheck/runtime_audio.h"
#include "selfcheck/runtime_resources.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RuntimeBodyTest, TheFixtureSummaryMustSayContainedWithSevenFormats) {
  // Both values are strict in type: 1 is not true and 7.0 is not 7. Other keys are allowed, so the
  // summary may grow without breaking this reader.
  struct Case {
    std::string_view text;
    bool accepted;
  } cases[] = {
      {R"({"contained": true, "formats": 7})", true},
      {R"({"formats": 7, "contained": true, "extra": 1})", true},
      {R"({"contained": true, "formats": 7.0})", false},
      {R"({"contained": 1, "formats": 7})", false},
      {R"({"contained": false, "formats": 7})", false},
      {R"({"contained": true, "formats": 6})", false},
      {R"({"contained": true})", false},
      {R"([true, 7])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_contained_fixture_summary(c.text), c.accepted) << c.text;
}

TEST(RuntimeBodyTest, TheSoundIsACanonicalWavOfTheSawtooth) {
  const std::string wav = owned_wav_bytes();
  // A header of 44 bytes and 8000 samples of two bytes: 44 + 16,000 = 16,044, half a second of
  // sound. The test stops here on a wrong size because the lines below index into the bytes.
  ASSERT_EQ(wav.size(), 16044u);
  // Joins four bytes, lowest first. The step through unsigned char matters: a char of 0x80 or more
  // may be negative and would fill the higher bytes with ones.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
  };
  const auto i16 = [&](std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8);
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out the 8 bytes of its own name and size field: 16,044 - 8 = 16,036.
  EXPECT_EQ(u32(4), 16036u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  // Two 16-bit fields are read as one number: the format in the low half, the channel count in the
  // high half.
  EXPECT_EQ(u32(20), 1u | 1u << 16);  // PCM, one channel
  EXPECT_EQ(u32(24), 16000u);
  // Bytes per second: 16,000 samples of two bytes.
  EXPECT_EQ(u32(28), 32000u);
  EXPECT_EQ(u32(32), 2u | 16u << 16);  // block align, bits per sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 16000u);
  EXPECT_EQ(wav.substr(44), owned_audio_samples());
  // The wave repeats every 100 samples. It climbs from -15,000 at sample 0 to 14,700 at sample 99,
  // an average of 300 a step, and falls back at sample 100. Sample 7999 ends the 80th period, so
  // the sound holds whole periods.
  EXPECT_EQ(i16(44), -15000);
  EXPECT_EQ(i16(44 + 2 * 99), 14700);
  EXPECT_EQ(i16(44 + 2 * 100), -15000);
  EXPECT_EQ(i16(44 + 2 * 7999), 14700);
}

// A copy with its skills, agent and guard, and the distribution's Python.
struct CopyFixture {
  // Must stay the first member: copy is derived from it, and members are initialised in the order
  // they are declared.
  testing::TempDir dir;
  fs::path copy = dir / "copy";
  RuntimeResources resources;

  CopyFixture() {
    // One character of content is enough, as the rule concerns where the files are and not what
    // they hold.
    for (const char* file : {"share/quorvil/skills/docx/SKILL.md", "lib/quorvil/binaries/opencode",
                             "share/quorvil/opencode-plugin/quorvil-fs-guard.js"}) {
      testing::write_file(copy / file, "x");
    }
    resources.document_python = "/usr/bin/python3";
    resources.skills_folder = (copy / "share/quorvil/skills").native();
    resources.skills_python = "/usr/bin/python3";
    resources.ffmpeg = "/usr/bin/ffmpeg";
    resources.agent = (copy / "lib/quorvil/binaries/opencode").native();
    resources.guard = (copy / "share/quorvil/opencode-plugin/quorvil-fs-guard.js").native();
    resources.tools_python = "/usr/bin";
    // The order matters to the rows below: one removes the first root, the tools' folder, and
    // another removes the last, the skills.
    resources.tool_roots = {"/usr/bin", "/usr/lib/libreoffice/program", resources.skills_folder};
  }
};

// Lying in the right place is not enough: the guard named missing.js is inside the copy but does
// not exist. Nor is the distribution accepted for everything, since the skills must be the copy's
// own. The two Python paths must also agree, even where both are under /usr/bin.
TEST(RuntimeBodyTest, EveryResourceMustBeTheCopysOrTheDistributions) {
  struct Case {
    const char* what;
    std::function<void(RuntimeResources&, const fs::path& copy)> change;
    std::optional<std::string> code;
  } cases[] = {
      {"as resolved", [](RuntimeResources&, const fs::path&) {}, std::nullopt},
      {"Python on the search path", [](RuntimeResources& r, const fs::path&) { r.document_python = "python"; },
       "resolved_resource_outside_app"},
      {"an agent outside the copy", [](RuntimeResources& r, const fs::path& copy) {
         r.agent = (copy.parent_path() / "opencode").native();
       }, "resolved_resource_outside_app"},
      {"a guard that is missing", [](RuntimeResources& r, const fs::path& copy) {
         r.guard = (copy / "missing.js").native();
       }, "resolved_resource_outside_app"},
      {"skills of the distribution", [](RuntimeResources& r, const fs::path&) { r.skills_folder = "/usr/share"; },
       "resolved_resource_outside_app"},
      {"an empty ffmpeg", [](RuntimeResources& r, const fs::path&) { r.ffmpeg.clear(); },
       "resolved_resource_outside_app"},
      {"two Pythons", [](RuntimeResources& r, const fs::path&) { r.skills_python = "/usr/bin/perl"; },
       "python_resolvers_disagree"},
      {"no tools Python among the roots", [](RuntimeResources& r, const fs::path&) { r.tool_roots.erase(r.tool_roots.begin()); },
       "tool_roots_disagree"},
      {"no skills among the roots", [](RuntimeResources& r, const fs::path&) { r.tool_roots.pop_back(); },
       "tool_roots_disagree"},
  };
  for (const auto& c : cases) {
    // A new copy for every row, since the change edits the resources in place.
    CopyFixture fixture;
    c.change(fixture.resources, fixture.copy);
    auto checked = check_resources_contained(fixture.resources, fixture.copy);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().message), c.code) << c.what;
  }
}

// A failed worker is explained by its last progress. Phase started names the format it was working
// on, external_runtime has a code of its own, and a complete phase or no progress gives the
// general code with 0 formats, even if the file says 3. A timeout keeps its own code but still
// reports the 5 formats done. An exit of 0 is not success by itself: 7 formats and the marker with
// its newline are needed too.
TEST(RuntimeBodyTest, TheParserWorkersEndIsReadFromTheProgressItLeft) {
  struct Case {
    // The sleeping worker uses exec so that the shell is replaced by sleep; the process stopped at
    // the limit is then the sleeper itself, and no child of a shell is left running.
    const char* worker;  // the stand-in worker's shell script
    std::optional<std::string> progress;
    std::optional<std::string> marker;
    std::optional<std::string> code;
    std::uint64_t formats;
  } cases[] = {
      {"exit 1", R"({"format":"docx","phase":"started","completed":3})", {}, "parser_worker_failed_docx", 3},
      {"exit 1", R"({"format":"html","phase":"external_runtime","completed":2})", {}, "parser_used_external_runtime", 2},
      {"exit 1", R"({"format":"docx","phase":"complete","completed":3})", {}, "parser_worker_failed", 0},
      {"exit 1", {}, {}, "parser_worker_failed", 0},
      // Killed at its limit while converting the deck: the child's code, not the deck's.
      {"exec sleep 1000", R"({"format":"pptx","phase":"started","completed":5})", {}, std::string(kOwnedChildTimeout), 5},
      {"exit 0", R"({"format":"pdf","phase":"complete","completed":7})", "7\n", std::nullopt, 7},
      {"exit 0", R"({"format":"pdf","phase":"complete","completed":7})", {}, "parser_report_failed", 7},
      {"exit 0", R"({"format":"pdf","phase":"complete","completed":7})", "7", "parser_report_failed", 7},
      {"exit 0", R"({"format":"pptx","phase":"complete","completed":6})", "7\n", "parser_report_failed", 6},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path worker = dir / "worker";
    testing::write_file(worker, std::string("#!/bin/sh\n") + c.worker + "\n");
    // A newly written file is not executable, and the worker is started as a program through its
    // first line.
    fs::permissions(worker, fs::perms::owner_all);
    const fs::path root = dir / "root";
    fs::create_directories(root);
    // The progress and marker are put in place before the worker starts, so the scripts need only
    // end in the right way. This relies on the run leaving files it finds in the root alone.
    if (c.progress) testing::write_file(root / "parser-progress.json", *c.progress);
    if (c.marker) testing::write_file(root / "parser-complete", *c.marker);
    RuntimeReport report;
    // The child gets 100 ms, which the sleeping worker is sure to exceed; the 60 s bound the whole
    // task should that limit not take effect.
    auto ended = testing::run(run_parser_worker_child(root, worker, report, 100ms), 60s);
    EXPECT_EQ(ended ? std::nullopt : std::optional(ended.error().message), c.code) << c.worker << " " << c.progress.value_or("");
    // The count is compared for failures as well, because the report is filled in even when the
    // run returns an error.
    EXPECT_EQ(report.parser_formats, c.formats) << c.worker << " " << c.progress.value_or("");
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
