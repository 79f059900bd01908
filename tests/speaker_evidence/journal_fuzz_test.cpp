// Seeded mutations of a worker-written journal and of a compact chunk's content: the reader
// and the decoder end every time, with evidence or a reason, and never crash.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/zip_archive.h"
#include "core/zip_writer.h"
#include "speaker_evidence/compact_chunk.h"
#include "speaker_evidence/journal_reader.h"
#include "summary/text_mutator.h"
#include "support/clock_journal_builder.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace journal_fuzz_test {

using testing::ClockRun;
using testing::SpanSignal;

// Mutates a valid journal in two ways, as lines of the file and as the content of one compact
// chunk, and hands the result to the reader or decoder. Each round starts again from the intact
// text, so changes do not add up. The seeds are fixed, which lets a failing round be repeated.
constexpr int kRounds = 300;

// The scans join without gaps, from 0 to 750000 in steps of 250000, and the unavailable one takes
// over there until 800000.
ClockRun fuzz_run() {
  ClockRun run;
  run.profile().gap(5);
  for (std::uint64_t i = 0; i < 3; ++i) run.span(4000, SpanSignal::System, i == 1).scan(1, i * 250000, (i + 1) * 250000);
  run.unavailable_scan(2, 750000, 800000).stopped().seal();
  return run;
}

TEST(ClockJournalFuzzTest, MutatedLinesOfBothLayoutsAreReadToAnEnd) {
  testing::TempDir dir;
  const auto run = fuzz_run();
  const auto path = run.write(dir.path());
  const auto compact = testing::journal_lines(path);
  const auto plain = testing::plain_journal_lines(compact, run.sample_rate);
  summary::testing::Mutator mutator(5417);
  int read = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh copy each round means that one line at most differs; odd rounds use the plain layout
    // and even ones the compact, 150 each.
    auto lines = round % 2 ? plain : compact;
    auto& line = lines[mutator.pick(lines.size())];
    line = mutator.mutate(line);
    testing::write_journal_lines(path, lines);
    if (read_clock_journal(path, run.capture, run.archive())) ++read;
  }
  EXPECT_LT(read, kRounds);  // most mutations break a rule
}

TEST(ClockJournalFuzzTest, MutatedChunkContentIsDecodedOrRefused) {
  testing::TempDir dir;
  const auto run = fuzz_run();
  const auto lines = testing::journal_lines(run.write(dir.path()));
  std::string chunk;
  for (const auto& line : lines) {
    // Here 3 characters are cut from the end, as the line still has its newline after the quote
    // and brace.
    if (line.starts_with("{\"sourceChunk\":\"")) chunk = line.substr(16, line.size() - 16 - 3);
  }
  ASSERT_FALSE(chunk.empty());
  // The intact chunk must decode first, which shows that the cut above is right.
  ASSERT_TRUE(decode_compact_chunk(chunk, run.sample_rate));
  auto bytes = core::base64_decode(chunk);
  ASSERT_TRUE(bytes);
  const std::string archive(bytes->begin(), bytes->end());
  auto entries = core::read_zip_entries(archive);
  ASSERT_TRUE(entries);
  auto content = core::read_zip_entry(archive, entries->front());
  ASSERT_TRUE(content);
  summary::testing::Mutator mutator(881);
  for (int round = 0; round < kRounds; ++round) {
    // The mutation is made before zipping, so the archive and its checksum are valid and the
    // damage reaches the payload checks. The second decode below damages the base64 text instead.
    const std::string changed = mutator.mutate(*content);
    const std::array<core::ZipSource, 1> source = {core::ZipSource{"source", changed}};
    auto zipped = core::write_zip_archive(source);
    ASSERT_TRUE(zipped);
    const auto text =
        core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(zipped->data()), zipped->size()));
    (void)decode_compact_chunk(text, run.sample_rate);
    (void)decode_compact_chunk(mutator.mutate(chunk), run.sample_rate);
  }
}

}  // namespace journal_fuzz_test
}  // namespace quorvil::speaker_evidence
