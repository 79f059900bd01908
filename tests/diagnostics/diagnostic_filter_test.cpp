/*
 * Checks how the details of a diagnostic event are cut down to members that are listed by name and
 * hold a value of the right kind, so that free text does not get through.
 * filter_diagnostic_details picks its rules by event name and returns nothing when the whole event
 * is to be dropped, which differs from keeping it with an empty object.
 * summarize_model_job_details does the same kind of selection for model jobs, also reading nested
 * profile objects, and its result shape is what the filter gives for a model job event. The cases
 * are JSON literals, and results are compared without regard to member order.
 */
#include "diagnostics/diagnostic_filter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvil::diagnostics {
namespace {

using core::Json;

Json parsed(const char* text) { return Json::parse(text); }
// Objects compared whatever the order of their members.
nlohmann::json expected_json(const char* text) { return nlohmann::json::parse(text); }
// nlohmann::json stores object members sorted by key, so the conversion discards the order in
// which the filter wrote them. The order of array elements still counts.
nlohmann::json sorted(const Json& value) { return nlohmann::json(value); }

// The payload is full of counters that other events keep, so the name alone decides here. Names
// match exactly, case included: "Processing_started" is dropped although "processing_started" is a
// known event.
TEST(DiagnosticFilterTest, EventsOutsideTheKnownClassesAreDropped) {
  for (const char* event : {"speech_dispatch", "saved", "capture", "log_rotated", "Processing_started", ""}) {
    EXPECT_FALSE(filter_diagnostic_details(event, parsed(R"({"count": 3, "elapsed_ms": 5})"))) << event;
  }
}

// The status must be a JSON integer of at least 400 under the exact key httpStatus. 399 falls just
// short, 404.0 is a floating-point value and "404" a string, so all three drop the event.
TEST(DiagnosticFilterTest, HttpStatusEventsAreKeptOnlyForFailureStatuses) {
  struct Case {
    const char* details;
    bool kept;
  };
  const Case cases[] = {
      {R"({"httpStatus": 399})", false},  {R"({"httpStatus": -404})", false}, {R"({"httpStatus": 404.0})", false},
      {R"({"httpStatus": "404"})", false}, {R"({"status": 404})", false},     {R"([404])", false},
      {R"({"httpStatus": 400})", true},   {R"({"httpStatus": 503})", true},
  };
  for (const auto& c : cases) {
    auto kept = filter_diagnostic_details("review_http_status", parsed(c.details));
    EXPECT_EQ(kept.has_value(), c.kept) << c.details;
  }
  // The model and protocol sit two levels down, in the profile inside the profile, and are lifted
  // to the top level. The body is left out, and a failure category is added that the payload did
  // not contain.
  auto kept = filter_diagnostic_details(
      "review_http_status",
      parsed(R"({"httpStatus": 400, "job": "visual-review", "request_id": "r-1", "body": "secret text",
                 "profile": {"profile": {"model": "vision-2", "protocol": "responses"}}, "group_id": 7})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(sorted(*kept), expected_json(R"({"job": "visual-review", "model": "vision-2", "group_id": 7, "protocol": "responses",
                              "request_id": "r-1", "httpStatus": 400, "failure_category": "http_or_response"})"));
}

// The split into outer and inner members survives: kind and run id stay outside, counters and
// stage stay under "details". Inside it, the note and the session id are removed, while the event
// and its other members are kept.
TEST(DiagnosticFilterTest, ProcessingEventsKeepTheirInnerCountersUnderDetails) {
  auto kept = filter_diagnostic_details("processing_stage_finished", parsed(R"({
      "processing_run_id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "kind": "live_finish",
      "details": {"stage": "transcript_correction", "start_offset_ms": 10, "end_offset_ms": 25, "elapsed_ms": 15,
                  "note": "free text", "session_id": "meeting-1"}})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(sorted(*kept), expected_json(R"({"details": {"elapsed_ms": 15, "start_offset_ms": 10, "end_offset_ms": 25,
                                          "stage": "transcript_correction"},
                              "kind": "live_finish", "processing_run_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})"));

  // A valid kind does not save a processing event that lacks "details", and a payload that is not
  // an object is dropped as well.
  EXPECT_FALSE(filter_diagnostic_details("processing_stage_finished",
                                         parsed(R"({"processing_run_id": "x", "kind": "live_finish"})")));
  EXPECT_FALSE(filter_diagnostic_details("processing_finished", parsed(R"("details")")));
}

// Upper case, braces, the urn:uuid: prefix and a form without hyphens all come out as the same
// lower-case hyphenated text, so one run has one spelling in the diagnostics. One digit too few, a
// non-hex digit, hyphens in only some of the places or an unclosed brace make the id invalid. An
// invalid id costs only that member, and the event is still kept.
TEST(DiagnosticFilterTest, ProcessingRunIdsAreWrittenInCanonicalForm) {
  struct Case {
    const char* id;
    const char* written;  // null: left out
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"{0f8fad5bd9cb469fa16570867728950e}", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0f8fad5b-d9cb-469f-a165-70867728950", nullptr},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", nullptr},
      {"0f8fad5bd9cb-469f-a165-70867728950e", nullptr},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", nullptr},
      {"run-1", nullptr},
  };
  for (const auto& c : cases) {
    Json details = {{"processing_run_id", c.id}, {"details", Json::object()}};
    auto kept = filter_diagnostic_details("processing_started", details);
    ASSERT_TRUE(kept) << c.id;
    if (c.written == nullptr) {
      EXPECT_FALSE(kept->contains("processing_run_id")) << c.id;
    } else {
      // The empty default turns a missing id into a failed comparison that names the case.
      EXPECT_EQ(kept->value("processing_run_id", ""), c.written) << c.id;
    }
  }
}

// Stage, mode and kind are kept only when they equal a listed word, case included: "setup" stays
// and "Setup" goes, "RealtimeBatch" stays and "batch" goes. Counters need a number or a boolean,
// so 2.5 and false pass while "12" does not. Whatever fails is removed on its own, without
// dropping its neighbours or the event.
TEST(DiagnosticFilterTest, OnlyListedStagesModesAndKindsAreKept) {
  struct Case {
    const char* details;
    const char* kept;
  };
  const Case cases[] = {
      {R"({"kind": "live_finish", "details": {"stage": "Setup", "offset_ms": 4}})",
       R"({"details": {"offset_ms": 4}, "kind": "live_finish"})"},
      {R"({"kind": "provisional_summary", "details": {"stage": "setup", "offset_ms": 0}})",
       R"({"details": {"offset_ms": 0, "stage": "setup"}})"},
      {R"({"kind": "video_or_audio_import", "details": {"mode": "RealtimeBatch"}})",
       R"({"details": {"mode": "RealtimeBatch"}, "kind": "video_or_audio_import"})"},
      {R"({"kind": "correction_breakdown", "details": {"mode": "batch", "stage": 3}})",
       R"({"details": {}, "kind": "correction_breakdown"})"},
      {R"({"kind": 5, "details": {"elapsed_ms": "12", "reached_end": false, "attempt": 2.5}})",
       R"({"details": {"attempt": 2.5, "reached_end": false}})"},
      {R"({"details": [1, 2]})", R"({"details": {}})"},
  };
  for (const auto& c : cases) {
    // For this event an array under "details" yields an empty object, not a dropped event.
    auto kept = filter_diagnostic_details("asr_mode", parsed(c.details));
    ASSERT_TRUE(kept) << c.details;
    EXPECT_EQ(sorted(*kept), expected_json(c.kept)) << c.details;
  }
}

// For network errors the payload decides, and a timeout wins over a connection failure when both
// are true. Only a JSON boolean counts, so the string "true" does not make a timeout. For the
// other events the name decides: options_persist_failed stays a storage failure even with a true
// timeout.
TEST(DiagnosticFilterTest, FailureEventsCarryTheirCategory) {
  struct Case {
    const char* event;
    const char* details;
    const char* category;
  };
  const Case cases[] = {
      {"network_error", R"({"timeout": true, "connect": true})", "timeout"},
      {"network_error", R"({"timeout": false, "connect": true})", "connection"},
      {"network_error", R"({"timeout": "true", "httpStatus": null})", "http_or_response"},
      {"network_error", R"({})", "request_or_response"},
      {"network_error", R"("not an object")", "request_or_response"},
      {"options_persist_failed", R"({"timeout": true})", "storage_failure"},
      {"speech_association_failed", R"({})", "storage_failure"},
      {"glossary_failed", R"({})", "glossary_failure"},
      {"review_failed", R"({})", "review_failure"},
      {"replay_failed", R"({})", "replay_failure"},
  };
  for (const auto& c : cases) {
    auto kept = filter_diagnostic_details(c.event, parsed(c.details));
    ASSERT_TRUE(kept) << c.event << " " << c.details;
    EXPECT_EQ(kept->value("failure_category", ""), c.category) << c.event << " " << c.details;
  }
}

// Numbers and booleans under listed names remain, fractions included. The null, the strings, the
// array and the image data disappear without a trace of their names.
TEST(DiagnosticFilterTest, PlainEventsKeepCountersAndNeverFreeText) {
  auto kept = filter_diagnostic_details("review_completed", parsed(R"({
      "count": 3, "terms": 12, "persisted": true, "hit": null, "failed": "0", "message": "Alice said the budget is 5M",
      "image": "data:image/png;base64,AAAA", "candidates": [1], "elapsedMs": 1.5, "networkMs": 900})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(sorted(*kept), expected_json(R"({"count": 3, "terms": 12, "persisted": true, "elapsedMs": 1.5, "networkMs": 900})"));
  // A null payload still keeps this event, with an empty object; a processing event without an
  // object payload is dropped instead.
  auto empty = filter_diagnostic_details("glossary_completed", parsed("null"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(sorted(*empty), nlohmann::json::object());
}

// An identifier has 1 to 200 characters, so the 200-character name passes and one more letter
// rules it out. Slash, dot, colon, hyphen and underscore are allowed; a space, an accented letter
// and a value that is not a string are not.
TEST(DiagnosticFilterTest, ModelJobSummaryKeepsIdentifiersOnly) {
  const std::string longest(200, 'm');
  struct Case {
    Json model;
    bool kept;
  };
  const Case cases[] = {
      {longest, true},          {longest + "m", false}, {"gpt 5", false},           {"", false},
      {"openai/gpt-5.3:codex_v-1", true}, {"modèle", false}, {42, false},
  };
  for (const auto& c : cases) {
    auto summary = summarize_model_job_details(Json{{"model", c.model}});
    EXPECT_EQ(summary.contains("model"), c.kept) << c.model.dump();
  }
}

// The order of sources differs by member: the outer job comes before the profile's, yet the
// profile's version "v3" wins over the outer "v2". Because the first source present is final, an
// unusable outer job leaves the summary with no job at all.
TEST(DiagnosticFilterTest, ModelJobSummaryTakesTheFirstPresentSource) {
  // "job" is present but not an identifier: the profile's valid job is not tried.
  auto summary = summarize_model_job_details(parsed(R"({
      "job": "summary job", "version": "v2", "request_id": "req-1", "processing_run_id": "run:7",
      "profile": {"job": "summary", "version": "v3", "profile": {"model": "m-1", "resolved_model": "m-1-2026",
                  "protocol": "chat", "reasoning_effort": "high", "elapsed_ms": 99, "group_id": 3,
                  "generation": {"temperature": 0.2, "top_p": "0.9", "max_output_tokens": 4000}}},
      "elapsed_ms": "1200", "http_status": 200, "success": true, "image_count": 0,
      "usage": {"input_tokens": 10, "output_tokens": 5, "total_tokens": "15"},
      "started_at": "2026-12-14T09:30:00.123Z", "ended_at": "yesterday",
      "error": null, "failure_category": "transport_or_response", "prompt": "Summarise this meeting"})"));
  // The run id "run:7" is kept here as a plain identifier, whereas processing events accept only a
  // UUID. Wrongly typed members vanish one by one, such as top_p and total_tokens given as
  // strings, and so does an ended_at that is not a timestamp. A null error adds no error category.
  EXPECT_EQ(sorted(summary), expected_json(R"({
      "version": "v3", "model": "m-1", "resolved_model": "m-1-2026", "protocol": "chat", "reasoning_effort": "high",
      "request_id": "req-1", "processing_run_id": "run:7", "group_id": 3, "http_status": 200, "success": true,
      "image_count": 0, "generation": {"temperature": 0.2, "max_output_tokens": 4000},
      "usage": {"input_tokens": 10, "output_tokens": 5}, "started_at": "2026-12-14T09:30:00.123Z",
      "failure_category": "transport_or_response"})"));
}

// A listed category is used whether or not there is an error. An unlisted one is never copied:
// with an error present it becomes the general "profile_validation_or_lookup", and without one the
// member is absent. The error's own text does not appear in either case.
TEST(DiagnosticFilterTest, ModelJobSummaryErrorCategories) {
  struct Case {
    const char* details;
    const char* category;  // null: absent
  };
  const Case cases[] = {
      {R"({"error": null})", nullptr},
      {R"({"error": "profile missing"})", "profile_validation_or_lookup"},
      {R"({"error": {"message": "x"}, "error_category": "reply_correlation_failed"})", "reply_correlation_failed"},
      {R"({"error_category": "sidecar_or_provider_error"})", "sidecar_or_provider_error"},
      {R"({"error": "boom", "error_category": "something_else"})", "profile_validation_or_lookup"},
      {R"({"error_category": "Job_tools_disallowed"})", nullptr},
  };
  for (const auto& c : cases) {
    auto summary = summarize_model_job_details(parsed(c.details));
    if (c.category == nullptr) {
      EXPECT_FALSE(summary.contains("error_category")) << c.details;
    } else {
      EXPECT_EQ(summary.value("error_category", ""), c.category) << c.details;
    }
  }
}

// "usage" is written even when there is nothing to report, as null, both for a usage object
// without token counts and for a payload that is not an object. Readers can thus rely on the
// member being there. A profile that is a number is passed over.
TEST(DiagnosticFilterTest, ModelJobSummaryOfAPayloadWithoutMembers) {
  EXPECT_EQ(sorted(summarize_model_job_details(parsed(R"({"usage": {"note": "none"}, "profile": 3})"))),
            expected_json(R"({"usage": null})"));
  EXPECT_EQ(sorted(summarize_model_job_details(parsed("[1, 2]"))), expected_json(R"({"usage": null})"));
  // The null usage shows up through the filter too, so this event takes the summary's shape.
  auto kept = filter_diagnostic_details("model_job_request_finished", parsed(R"({"job": "summary"})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(sorted(*kept), expected_json(R"({"job": "summary", "usage": null})"));
}

}  // namespace
}  // namespace quorvil::diagnostics
