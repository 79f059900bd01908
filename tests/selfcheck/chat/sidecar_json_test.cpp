/*
 * Feeds HTTP answers to `SidecarBody` in the order a client would: `open` judges the status and
 * the announced length, `add` takes the chunks, and `parse` reads the whole as JSON. The limit
 * applies to the announced length and again to the bytes received.
 */
#include "selfcheck/chat/sidecar_json.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace quorvil::selfcheck::chat {
namespace {

// A JSON string of exactly `size` bytes.
std::string json_text_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

struct Answer {
  std::string name;
  int status;
  std::optional<std::string> length;
  std::vector<std::string> chunks;
  std::string outcome;  // "ok" or the code
};

// Stops at the first refusal, as each step needs the one before, and returns its code.
std::string read_answer(const Answer& answer) {
  auto body = SidecarBody::open(answer.status, answer.length);
  if (!body) return body.error().message;
  for (const std::string& chunk : answer.chunks) {
    if (auto added = body->add(chunk); !added) return added.error().message;
  }
  auto json = body->parse();
  return json ? "ok" : json.error().message;
}

TEST(SidecarBodyTest, AcceptsFourMebibytesOfJsonAndNothingMore) {
  const std::string full = json_text_of_size(kSidecarBodyLimit);
  const std::size_t half = kSidecarBodyLimit / 2;
  // The announced length can only refuse early: a word is ignored, and an answer announcing 2
  // bytes is still cut off once the received total passes the limit. Exactly the limit is
  // accepted, whole or in two halves. An empty body passes the size checks and fails only as JSON.
  const std::vector<Answer> answers = {
      {"ok", 200, "2", {"{}"}, "ok"},
      {"no content status", 204, std::nullopt, {"null"}, "ok"},
      {"below 200", 199, std::nullopt, {"{}"}, "sidecar_http_failed"},
      {"redirect", 302, std::nullopt, {"{}"}, "sidecar_http_failed"},
      {"not found", 404, std::nullopt, {"{}"}, "sidecar_http_failed"},
      {"exactly the limit", 200, std::to_string(kSidecarBodyLimit), {full}, "ok"},
      {"the limit in chunks", 200, std::nullopt, {full.substr(0, half), full.substr(half)}, "ok"},
      {"one byte more", 200, std::nullopt, {full, " "}, "sidecar_body_too_large"},
      {"announces one byte more", 200, std::to_string(kSidecarBodyLimit + 1), {}, "sidecar_body_too_large"},
      {"announces little, sends more", 200, "2", {full, " "}, "sidecar_body_too_large"},
      {"announces a word", 200, "many", {"{}"}, "ok"},
      {"a key given twice", 200, std::nullopt, {R"({"id":"a","id":"b"})"}, "ok"},
      {"not json", 200, "5", {"{oops"}, "sidecar_body_invalid"},
      {"empty", 200, "0", {}, "sidecar_body_invalid"},
  };
  for (const Answer& answer : answers) EXPECT_EQ(read_answer(answer), answer.outcome) << answer.name;
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
