// Speaker and participants tags: the exact JSON bytes they are computed from.
#include "summary/reference_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/base64url.h"
#include "core/sha256.h"
#include "storage/transcript_line.h"

namespace quorvil::summary {
namespace {

std::string identity_json(const SpeakerIdentity& identity) {
  std::string out;
  serialize_speaker_identity(identity, out);
  return out;
}

std::string list_json(const ParticipantList& list) {
  std::string out;
  serialize_participant_list(list, out);
  return out;
}

TEST(ReferenceTagsTest, EmptyIdentityIsTaggedByItsThirtyNineBytes) {
  const std::string json = identity_json({});
  EXPECT_EQ(json, R"({"attemptId":"","providerSpeakerId":""})");
  EXPECT_EQ(json.size(), 39u);
  EXPECT_EQ(speaker_reference_tag({}), "<@speaker:" + core::sha256_hex(json) + ">");
  EXPECT_EQ(speaker_reference_tag({}).size(), 75u);
}

TEST(ReferenceTagsTest, EscapingTable) {
  const std::pair<std::string, std::string> rows[] = {
      {"\"", R"(\")"},       {"\\", R"(\\)"},     {"\b", R"(\b)"},   {"\t", R"(\t)"},
      {"\n", R"(\n)"},       {"\f", R"(\f)"},     {"\r", R"(\r)"},   {std::string(1, '\0'), R"(\u0000)"},
      {"\x1f", R"(\u001f)"}, {"\x0b", R"(\u000b)"}, {"/", "/"},       {"\x7f", "\x7f"},
      {"é", "é"},            {"\u2028", "\u2028"}, {"a b", "a b"},
  };
  for (const auto& [text, written] : rows) {
    EXPECT_EQ(identity_json({"a", text}), R"({"attemptId":"a","providerSpeakerId":")" + written + "\"}") << written;
  }
}

// Long texts are looked at eight bytes at a time: every byte value, at every place of a word
// and after an earlier escape, is written as the table above writes it alone.
TEST(ReferenceTagsTest, LongTextsEscapeEveryByteAtEveryPlace) {
  const std::string before = R"({"attemptId":"","providerSpeakerId":")";
  const auto alone = [&](char c) {
    const std::string json = identity_json({"", std::string(1, c)});
    return json.substr(before.size(), json.size() - before.size() - 2);
  };
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(24, 'x');
      text[at] = c;
      text[at + 3] = '"';
      const std::string expected = std::string(at, 'x') + alone(c) + "xx" + R"(\")" + std::string(20 - at, 'x');
      ASSERT_EQ(identity_json({"", text}), before + expected + "\"}")
          << "byte " << value << " at " << at;
    }
  }
}

TEST(ReferenceTagsTest, TheTranscriptLineWriterEmbedsTheSameIdentityBytes) {
  storage::TranscriptLine line;
  line.id = "l1";
  line.speaker_identity = SpeakerIdentity{"att\"1\n", "spk/é\t\x01"};
  const std::string written = storage::serialize_transcript_line({line}).value();
  EXPECT_NE(written.find("\"speakerIdentity\":" + identity_json(*line.speaker_identity)), std::string::npos) << written;
}

TEST(ReferenceTagsTest, IdentitiesDifferingInLetterCaseGetDifferentTags) {
  EXPECT_NE(speaker_reference_tag({"Attempt", "s"}), speaker_reference_tag({"attempt", "s"}));
  EXPECT_EQ(speaker_reference_tag({"attempt", "s"}), speaker_reference_tag({"attempt", "s"}));
}

TEST(ReferenceTagsTest, ParticipantListJson) {
  EXPECT_EQ(list_json({}), R"({"attendees":[],"identities":[]})");
  EXPECT_EQ(participants_reference_tag({}),
            "<@participants:" + core::base64url_encode_unpadded(R"({"attendees":[],"identities":[]})") + ">");
  ParticipantList list;
  list.attendees = {"Bo", "Ana"};
  list.identities = {SpeakerIdentity{"b", "1"}, SpeakerIdentity{"a", "2"}, SpeakerIdentity{"b", "1"}};
  list.cleaned_labels = {{"Zed", std::nullopt}, {"Ana (Guest)", "Ana"}};
  EXPECT_EQ(list_json(list),
            R"({"attendees":["Bo","Ana"],"identities":[{"attemptId":"a","providerSpeakerId":"2"},)"
            R"js({"attemptId":"b","providerSpeakerId":"1"}],"cleanedLabels":{"Ana (Guest)":"Ana","Zed":null}})js");
}

TEST(ReferenceTagsTest, RandomListsGiveUrlSafeTagsIndependentOfOrderAndRepeats) {
  std::mt19937 random(25);
  auto text = [&] {
    std::string out;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) out.push_back(static_cast<char>(random() % 256));
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<SpeakerIdentity> identities;
    for (int i = 0, n = static_cast<int>(random() % 6); i < n; ++i) identities.push_back({text(), text()});
    ParticipantList list;
    for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i) list.attendees.push_back(text());
    for (int i = 0, n = static_cast<int>(random() % 3); i < n; ++i) list.cleaned_labels[text()] = text();
    list.identities.insert(identities.begin(), identities.end());
    const std::string tag = participants_reference_tag(list);
    EXPECT_EQ(tag.find_first_of("/+="), std::string::npos) << tag;

    ParticipantList shuffled = list;
    shuffled.identities.clear();
    std::shuffle(identities.begin(), identities.end(), random);
    for (const auto& identity : identities) {
      shuffled.identities.insert(identity);
      shuffled.identities.insert(identity);
    }
    EXPECT_EQ(participants_reference_tag(shuffled), tag);
    // The Base64 text decodes back to the JSON it was made from.
    const std::string encoded = tag.substr(15, tag.size() - 16);
    auto decoded = core::base64url_decode_unpadded(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), list_json(list));
  }
}

}  // namespace
}  // namespace quorvil::summary
