// The compact payload read by the plain forward scan agrees with the general JSON reader on
// every text the scan takes; the texts it leaves (escapes, text beyond ASCII, other number
// forms, faults) are the general reader's to decide.
#include <gtest/gtest.h>

#include "speaker_evidence/compact_payload.h"

namespace quorvil::speaker_evidence {
namespace {

// Runs each payload through the forward scan, the general reader and the function that combines
// them, and compares the answers. Wherever the table marks a payload as plain, it also marks it as
// readable, so the scan may decline a text but must not accept one the general reader refuses. A
// second test checks that the cap on kept rows does not cap the checking.
struct PayloadCase {
  const char* payload;
  bool plain;  // the forward scan reads it itself
  bool read;   // the payload is an array of span tuples
};

// Number cases sit at the edges of their fields: 18446744073709551615 is the largest 64-bit value
// and is read, one more is refused, and 256 and 4294967296 are one past 8 and 32 bits.
constexpr PayloadCase kPayloadCases[] = {
    {R"([[0,320,null,null,[],null]])", true, true},
    {R"([[0,640,[1,0,0,40000],[1,3,0,40000],["callback-clock-uncalibrated"],[320,false,0,[[0,320,[2,320,4600877379321698714],[0,0,null]],[320,320,[3,7,null],[1,0,null]]]]]])",
     true, true},
    {" [ [ 0 , 320 ,\tnull,null,[ \"a\" ,\"b\"],[320,true,1,[]] ] ]\r\n", true, true},
    {R"([[18446744073709551615,1,null,null,[],null]])", true, true},
    {R"([])", true, true},
    {R"([[0,320,null,null,["caf\u00e9"],null]])", false, true},
    {"[[0,320,null,null,[\"caf\xc3\xa9\"],null]]", false, true},
    {R"([[0,320,null,null,["a\"b"],null]])", false, true},
    {R"([[18446744073709551616,1,null,null,[],null]])", false, false},
    {R"([[0,320.0,null,null,[],null]])", false, false},
    {R"([[0,3e2,null,null,[],null]])", false, false},
    {R"([[-0,320,null,null,[],null]])", false, false},
    {R"([[00,320,null,null,[],null]])", false, false},
    {R"([[0,320,[1,256,0,1],null,[],null]])", false, false},
    {R"([[0,320,null,null,[],[4294967296,false,0,[]]]])", false, false},
    {R"([[0,320,null,null,[],null,7]])", false, false},
    {R"([[0,320,null,null,[]]])", false, false},
    {R"([[0,320,null,null,[],null]] x)", false, false},
    {R"([[0,320,null,null,[],null],])", false, false},
    {R"({"rows":[]})", false, false},
    {R"([[0,320,nul,null,[],null]])", false, false},
    {R"([[0,320,null,null,[1],null]])", false, false},
    {"[[0,320,null,null,[\"\xff\"],null]]", false, false},
};

TEST(CompactPayloadReadingTest, TheForwardScanReadsOnlyWhatTheGeneralReaderReadsTheSame) {
  for (const auto& entry : kPayloadCases) {
    SCOPED_TRACE(entry.payload);
    const auto plain = detail::scan_plain_payload(entry.payload, 257);
    const auto general = detail::parse_general_payload(entry.payload, 257);
    EXPECT_EQ(plain.has_value(), entry.plain);
    EXPECT_EQ(general.has_value(), entry.read);
    // EXPECT does not stop the test, so both results are checked before they are dereferenced.
    if (plain && general) {
      EXPECT_EQ(*plain, *general);
    }
    const auto read = read_compact_payload(entry.payload, 257);
    EXPECT_EQ(read.has_value(), entry.read);
    if (read && general) {
      EXPECT_EQ(*read, *general);
    }
  }
}

TEST(CompactPayloadReadingTest, RowsPastTheKeptOnesAreStillChecked) {
  // The text is left without its closing bracket so that it can be closed or extended below.
  std::string rows = "[";
  for (int i = 0; i < 300; ++i) rows += (i ? "," : "") + std::string("[0,1,null,null,[],null]");
  const auto kept = read_compact_payload(rows + "]", 257);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 257u);
  // The added row is number 301, far past the 257 kept, and its seventh element must still make
  // the whole payload fail in both readers.
  EXPECT_FALSE(detail::scan_plain_payload(rows + ",[0,1,null,null,[],null,1]]", 257));
  EXPECT_FALSE(read_compact_payload(rows + ",[0,1,null,null,[],null,1]]", 257));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
