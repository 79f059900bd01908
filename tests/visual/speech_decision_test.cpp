// Preparing a decision for an utterance or a screen change: the skips and their order, which
// frame is chosen, the capacity limits, what a submission reserves and offers the model, and
// utterances tied to a screenshot that is saved already.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "visual/commit_fixture.h"
#include "visual/frame_preview.h"
#include "visual/saved_image_cache.h"
#include "visual/speech_decision.h"
#include "visual/visual_references.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using fixtures::events_named;
using fixtures::frame_of;
using fixtures::image_name;
using fixtures::plain_png;
using fixtures::shared_bytes;
using fixtures::unordered;

// The value is large enough for the tests to subtract up to 50 seconds from it without wrapping
// the unsigned type.
constexpr std::uint64_t kSpokenAt = 100'000;

// A pixel_bytes of 0 gives the natural buffer of 64 * 36 * 4 = 9,216 bytes. Any other value
// changes the buffer's size but not the width or height, which lets the capacity test pin many MiB
// with a small picture. The frame counts as last seen at the moment it was captured.
RingFrame raw_frame(std::uint64_t captured_at_ms, std::uint64_t frame_id, std::uint8_t shade = 10,
                    std::size_t pixel_bytes = 0) {
  auto image = std::make_shared<RawImage>();
  image->width = 64;
  image->height = 36;
  image->pixels.assign(pixel_bytes ? pixel_bytes : std::size_t{64} * 36 * 4, shade);
  return RingFrame{.bytes = shared_bytes({1, 2, 3}),
                   .captured_at_ms = captured_at_ms,
                   .observed_until_ms = captured_at_ms,
                   .frame_id = frame_id,
                   .raw_image = std::move(image)};
}

// As the session's initializer uses m_dir, the directory must stay declared before it. The session
// gets options here because a session without them behaves differently, which some tests bring
// about by resetting them.
class SpeechDecisionTest : public ::testing::Test {
 protected:
  SpeechDecisionTest() : m_mode(true) {
    m_session.full_diagnostics = true;
    m_session.options = commands::DecisionOptions{};
    fs::create_directories(m_session.visual_dir);
  }
  std::optional<PreparedDecision> prepare(const std::string& id, std::string_view text = "look at this",
                                          DecisionMode mode = DecisionMode::text) {
    // The utterance time is the same for each call, so tests move the frames around it instead of
    // moving the time.
    return prepare_speech_decision(m_session, id, kSpokenAt, text, mode);
  }
  // Events pile up in one directory during a test, so the newest one of that name is taken. A null
  // value means there was none.
  core::Json last_event(std::string_view name) {
    auto events = events_named(m_session.visual_dir, name);
    return events.empty() ? core::Json() : events.back();
  }
  // Use this only after a skip, since it reads the reason as a string without checking that an
  // event exists.
  std::string last_skip() { return last_event("skipped")["reason"].get<std::string>(); }
  // A saved screenshot the session knows, with one reference on disk.
  void saved_screenshot(const std::string& image_file) {
    const VisualReference first{.placement_start_utf16 = std::nullopt,
                                .transcript_id = "t0",
                                .transcript_text = "earlier",
                                .speech_timestamp_ms = 1,
                                .captured_at_ms = 2,
                                .observed_until_ms = 3,
                                .image_file = image_file};
    // The reference goes to disk and into the session, and the file name into the set of saved
    // images, so that the three agree as they would after a real save.
    quorvil::testing::write_file(m_session.visual_dir / "references.json", *serialize_visual_reference({first}));
    m_session.references = {first};
    m_session.saved_image_files.insert(image_file);
  }
  std::vector<VisualReference> stored() { return *load_visual_references(m_session.visual_dir); }

  fixtures::DiagnosticsMode m_mode;
  quorvil::testing::TempDir m_dir;
  VisualContextSession m_session = new_visual_capture_session(m_dir / "visual-context");
};

TEST_F(SpeechDecisionTest, EarlySkipsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(VisualContextSession&)> arrange;
    std::string id;
    std::string text;
    DecisionMode mode;
    const char* reason;  // null: prepared
  };
  const std::string id_256(256, 'i');
  // The first case breaks two rules at once, a closed session and blank text, and its reason shows
  // that the session is checked first. The ids of 256 and 257 bytes mark the limit from both
  // sides, and blank text is refused for a line but not for a screen change.
  const std::vector<Case> cases = {
      {"not accepting, even with blank text", [](auto& s) { s.accepting = false; }, "a", " ", DecisionMode::text,
       "inactive"},
      {"only spaces as a line", {}, "b", "  \t ", DecisionMode::text, "empty_text"},
      {"only spaces as a screen change", {}, "c", "   ", DecisionMode::visual, nullptr},
      {"an id of 257 bytes", {}, id_256 + "x", "words", DecisionMode::text, "invalid_id"},
      {"an id of 256 bytes", {}, id_256, "words", DecisionMode::text, nullptr},
      {"pending already", [](auto& s) { s.pending_decisions["d"] = 1; }, "d", "words", DecisionMode::text,
       "already_pending"},
      {"completed already", [](auto& s) { s.completed_transcripts.insert("e"); }, "e", "words", DecisionMode::text,
       "already_completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session drops the pending and completed ids of the previous case. It keeps the
    // directory, so the event files go on growing and last_event must pick the newest.
    m_session = new_visual_capture_session(m_session.visual_dir);
    m_session.full_diagnostics = true;
    m_session.options = commands::DecisionOptions{};
    // With a usable frame in the ring, a line that passes the early checks is prepared and does
    // not end as a skip for lack of frames.
    m_session.frames.push_back(raw_frame(kSpokenAt - 500, 1));
    // A case written with {} holds an empty std::function, and calling that would throw.
    if (c.arrange) c.arrange(m_session);
    // The count is taken after arrange, because the case of an already pending line adds an entry
    // of its own.
    const auto pending_before = m_session.pending_decisions.size();
    auto request = prepare(c.id, c.text, c.mode);
    if (!c.reason) {
      ASSERT_TRUE(request);
      EXPECT_EQ(m_session.pending_decisions.size(), pending_before + 1);
      continue;
    }
    EXPECT_FALSE(request);
    EXPECT_EQ(m_session.pending_decisions.size(), pending_before);
    // The whole object is compared, so an early skip carries just the id and the reason, without
    // the frame details that a later skip reports.
    EXPECT_EQ(unordered(last_event("skipped")), unordered({{"transcriptId", c.id}, {"reason", c.reason}}));
  }
}

TEST_F(SpeechDecisionTest, ChoosesTheFrameOnScreenWhenSpoken) {
  struct Case {
    const char* name;
    double lookback_seconds;
    DecisionMode mode;
    std::vector<RingFrame> ring;
    std::optional<std::uint64_t> chosen_frame;  // none: "no_candidate_frames"
    std::uint64_t target_at_ms;
  };
  // raw_frame sets the last sighting to the capture time; this moves it later, as for a screen
  // that stayed unchanged for a while.
  auto seen = [](RingFrame frame, std::uint64_t until) {
    frame.observed_until_ms = until;
    return frame;
  };
  // With 3 s of lookback the target is 100,000 - 3,000 = 97,000. Of the frames at 91,000 and
  // 98,000 the older one is then the newest not after the target. If the ring holds just a frame
  // at 99,000, that one is used although it is later than the target. The age limit goes by the
  // last sighting, not the capture: a frame captured 50 s before but seen 30 s before still
  // counts.
  const std::vector<Case> cases = {
      {"the newest before the end of the line", 0, DecisionMode::text,
       {raw_frame(kSpokenAt - 9000, 1), raw_frame(kSpokenAt - 2000, 2), raw_frame(kSpokenAt + 10, 3)}, 2, kSpokenAt},
      {"lookback picks the older screen", 3, DecisionMode::text,
       {raw_frame(kSpokenAt - 9000, 1), raw_frame(kSpokenAt - 2000, 2)}, 1, kSpokenAt - 3000},
      {"lookback falls back to a newer frame", 3, DecisionMode::text, {raw_frame(kSpokenAt - 1000, 2)}, 2,
       kSpokenAt - 3000},
      {"a screen change ignores lookback", 3, DecisionMode::visual,
       {raw_frame(kSpokenAt - 9000, 1), raw_frame(kSpokenAt - 2000, 2)}, 2, kSpokenAt},
      {"a frame last seen 30 s before is still on screen", 0, DecisionMode::text,
       {seen(raw_frame(kSpokenAt - 50'000, 1), kSpokenAt - 30'000)}, 1, kSpokenAt},
      {"a frame last seen 40 s before is not", 0, DecisionMode::text, {raw_frame(kSpokenAt - 40'000, 1)},
       std::nullopt, kSpokenAt},
      {"nothing captured yet", 0, DecisionMode::text, {}, std::nullopt, kSpokenAt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases use a frame captured at the same moment. Without clearing both containers, its
    // key would still be reserved and the pending entries would add up to the limit.
    m_session.pending_decisions.clear();
    m_session.reserved_image_keys.clear();
    m_session.options->lookback_seconds = c.lookback_seconds;
    m_session.frames.assign(c.ring.begin(), c.ring.end());
    // A new id per case proves, through the transcriptId check, that the event read back belongs
    // to this case and not to an earlier one.
    const std::string id = "t" + std::to_string(++n);
    auto request = prepare(id, "this one", c.mode);
    // Which event to read follows from the expected outcome, as both kinds carry the target and
    // the lookback compared below.
    const auto event = last_event(c.chosen_frame ? "submitted" : "skipped");
    EXPECT_EQ(event["transcriptId"], id);
    EXPECT_EQ(event["targetAtMs"], c.target_at_ms);
    // Seconds become milliseconds, so 3 is reported as 3000; a screen change reports 0 whatever
    // the option says.
    EXPECT_EQ(event["lookbackMs"], c.mode == DecisionMode::text ? c.lookback_seconds * 1000 : 0);
    if (!c.chosen_frame) {
      EXPECT_FALSE(request);
      EXPECT_EQ(event["reason"], "no_candidate_frames");
      // The skip still lists its frames, as an empty array and not as a missing field.
      EXPECT_EQ(event["frames"], core::Json::array());
      EXPECT_EQ(event["reservedImageHash"], "");
      continue;
    }
    ASSERT_TRUE(request);
    ASSERT_EQ(request->frames.size(), 1u);
    EXPECT_EQ(request->frames[0].frame_id, *c.chosen_frame);
    EXPECT_EQ(request->visual_mode, c.mode == DecisionMode::visual);
    // The event writes the frame id as a decimal string, while the request holds it as a number.
    EXPECT_EQ(event["frames"][0]["frameId"], std::to_string(*c.chosen_frame));
  }
}

TEST_F(SpeechDecisionTest, SubmissionReservesTheFrameAndCarriesTheSession) {
  m_session.dialogue = "earlier talk";
  m_session.generation = 4;
  m_session.frames.push_back(raw_frame(kSpokenAt - 500, 7));
  // The text has 1,001 characters, one over the limit. The cut falls after "é", which takes two
  // bytes in UTF-8, so cutting at 1,000 bytes would split it and fail the comparison below.
  const std::string text = std::string(999, 'a') + "éz";
  auto request = prepare("t1", text);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->segment, std::string(999, 'a') + "é");
  EXPECT_EQ(request->preceding_dialogue, "earlier talk");
  EXPECT_EQ(request->run_id, m_session.run_id);
  EXPECT_EQ(request->generation, 4u);
  EXPECT_EQ(request->speech_timestamp_ms, kSpokenAt);
  EXPECT_FALSE(request->manual_capture);
  // The key of a raw frame is made from its capture time, 100,000 - 500 = 99,500, and not from its
  // frame id 7.
  EXPECT_EQ(request->reserved_image_key, "raw:99500");
  // The pending entry stores the bytes the request keeps alive, here 9,216; the pinned-bytes limit
  // adds up these values.
  EXPECT_EQ(m_session.pending_decisions.at("t1"), std::uint64_t{64} * 36 * 4);
  EXPECT_TRUE(m_session.reserved_image_keys.contains("raw:99500"));
  // The request shares the ring's image and does not copy the pixels, so the picture stays alive
  // for the request even if the ring drops the frame.
  EXPECT_TRUE(request->frames[0].raw_image == m_session.frames.back().raw_image);

  const auto submitted = last_event("submitted");
  EXPECT_EQ(submitted["reason"], nullptr);
  // The count is taken before this line is added, hence 0 although the map holds t1 by now.
  EXPECT_EQ(submitted["pendingCount"], 0);
  EXPECT_EQ(submitted["mode"], "text");
  const auto prepared = last_event("request_prepared");
  // Characters are counted, not bytes: the segment is 1,001 bytes long.
  EXPECT_EQ(prepared["segmentChars"], 1000);
  EXPECT_EQ(prepared["recentDialogueChars"], 12);
  EXPECT_EQ(prepared["generation"], 4);
  EXPECT_EQ(prepared["pinnedBytes"], 64 * 36 * 4);
  EXPECT_EQ(prepared["reservedImageHash"], "raw:99500");

  // The same frame for the next line is pending; its line is skipped until the commit.
  EXPECT_FALSE(prepare("t2"));
  // The line t2 has an id of its own and one pending request is below the limit, so the reserved
  // image key is what stops it.
  EXPECT_EQ(last_skip(), "image_pending");
}

TEST_F(SpeechDecisionTest, CapacityLimits) {
  struct Case {
    const char* name;
    std::function<void(VisualContextSession&)> arrange;
    std::size_t candidate_bytes;
    const char* reason;
  };
  const std::size_t mib = 1'048'576;
  // The candidate's bytes are added to those pinned already: 100 + 40 = 140 MiB is refused, while
  // 88 + 40 = 128 MiB is still accepted. Completed lines and stored references each reach the
  // reference limit by themselves. A candidate size of 0 means the small default frame.
  const std::vector<Case> cases = {
      {"two pending", [](auto& s) { s.pending_decisions = {{"p1", 1}, {"p2", 1}}; }, 0, "pending_limit"},
      {"100 MiB with 40 MiB pinned", [&](auto& s) { s.pending_decisions = {{"p1", 40 * mib}}; }, 100 * mib,
       "pinned_bytes_limit"},
      {"88 MiB with 40 MiB pinned", [&](auto& s) { s.pending_decisions = {{"p1", 40 * mib}}; }, 88 * mib, nullptr},
      {"2,000 completed lines",
       [](auto& s) {
         for (int i = 0; i < 2000; ++i) s.completed_transcripts.insert("c" + std::to_string(i));
       },
       0, "reference_limit"},
      {"2,000 references", [](auto& s) { s.references.assign(2000, VisualReference{}); }, 0, "reference_limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The id "line" is used again in each case, so the entry left by the accepted 88 MiB case
    // would make the next one fail as already pending.
    m_session.pending_decisions.clear();
    m_session.reserved_image_keys.clear();
    m_session.completed_transcripts.clear();
    m_session.references.clear();
    m_session.frames.assign({raw_frame(kSpokenAt - 500, 1, 10, c.candidate_bytes)});
    // The arrangement must follow the clearing above, which would otherwise wipe out what it sets
    // up.
    c.arrange(m_session);
    auto request = prepare("line");
    if (!c.reason) {
      EXPECT_TRUE(request);
      continue;
    }
    EXPECT_FALSE(request);
    EXPECT_EQ(last_skip(), c.reason);
  }
}

TEST_F(SpeechDecisionTest, CaptureContextOfferedToTheModel) {
  struct Case {
    const char* name;
    std::optional<double> context_seconds;  // none: the session has no options
    std::optional<std::uint64_t> recorded_ago_ms;
    const char* state;
    std::uint64_t ttl_ms;
  };
  // An age of 44,000 ms is inside the 45,000 ms limit and 50,000 ms is past it. The last case has
  // no options, so the default of 45 s applies, and its age of exactly 45,000 ms shows that the
  // limit itself still counts as inside. A setting of 0 turns the context off even when it is one
  // second old.
  const std::vector<Case> cases = {
      {"no context", 45, std::nullopt, "absent", 45'000},
      {"within the default 45 s", 45, 44'000, "included", 45'000},
      {"recorded 50 s before", 45, 50'000, "expired", 45'000},
      {"switched off", 0, 1'000, "disabled", 0},
      {"no options", std::nullopt, 45'000, "included", 45'000},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_session.pending_decisions.clear();
    m_session.reserved_image_keys.clear();
    m_session.frames.assign({raw_frame(kSpokenAt - 500, 1)});
    // Options and context are both taken away first and put back only if the case names them, so
    // nothing carries over from the case before.
    m_session.options.reset();
    if (c.context_seconds) {
      m_session.options = commands::DecisionOptions{};
      m_session.options->capture_context_seconds = *c.context_seconds;
    }
    m_session.capture_context.reset();
    if (c.recorded_ago_ms) m_session.capture_context = SpeechCaptureContext{kSpokenAt - *c.recorded_ago_ms, "the chart"};
    auto request = prepare("t" + std::to_string(++n));
    // The request is prepared in each of the states; the context decides what the model is
    // offered, not whether it is asked.
    ASSERT_TRUE(request);
    const auto prepared = last_event("request_prepared");
    EXPECT_EQ(prepared["captureContextState"], c.state);
    EXPECT_EQ(prepared["captureContextTtlMs"], c.ttl_ms);
    // The state is a C string, so it is wrapped to compare the characters and not the pointers.
    if (std::string_view(c.state) == "included") {
      ASSERT_TRUE(request->last_successful_capture);
      EXPECT_EQ(request->last_successful_capture->age_ms, *c.recorded_ago_ms);
      EXPECT_EQ(unordered(prepared["lastSuccessfulCapture"]),
                unordered({{"age_ms", *c.recorded_ago_ms}, {"speech_context", "the chart"}}));
    } else {
      EXPECT_FALSE(request->last_successful_capture);
      EXPECT_EQ(prepared["lastSuccessfulCapture"], nullptr);
    }
  }
}

TEST_F(SpeechDecisionTest, ScreenChangeAgainstTheLastSavedPreview) {
  struct Case {
    const char* name;
    bool baseline;
    std::uint8_t frame_shade;
    bool changed;
  };
  // The first frame has shade 200, far from the baseline of the other cases, yet without a
  // baseline there is nothing to differ from and the answer is false.
  const std::vector<Case> cases = {
      {"no baseline", false, 200, false},
      {"same picture as the baseline", true, 10, false},
      {"a different picture", true, 200, true},
  };
  // The baseline is made from a frame of shade 10 by the same downsampling a raw frame would need,
  // so the case with the same shade compares equal pictures.
  const Preview dark = downsample_frame_rgb(*raw_frame(0, 0, 10).raw_image, kPreviewWidth, kPreviewHeight);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_session.pending_decisions.clear();
    m_session.reserved_image_keys.clear();
    m_session.frames.assign({raw_frame(kSpokenAt - 500, 1, c.frame_shade)});
    m_session.capture_baseline.reset();
    if (c.baseline) m_session.capture_baseline = dark;
    auto request = prepare("t" + std::to_string(++n));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->screen_changed, c.changed);
    EXPECT_EQ(last_event("request_prepared")["screenChanged"], c.changed);
  }

  // A compact frame is measured by the session's latest preview.
  m_session.pending_decisions.clear();
  m_session.frames.assign({frame_of(plain_png(8, 8, 1), kSpokenAt - 500, kSpokenAt - 500)});
  m_session.capture_baseline = dark;
  // The preview has as many values as the baseline but holds 250 throughout, against a baseline
  // made from shade 10, so the two clearly differ.
  m_session.latest_preview = Preview(dark.size(), 250);
  auto request = prepare("compact");
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->screen_changed);
}

TEST_F(SpeechDecisionTest, LinesOnASavedScreenAreTiedToIt) {
  const auto png = plain_png(125, 100, 100);
  const std::string saved = image_name(png);
  struct Case {
    const char* name;
    RingFrame frame;
    std::function<void(VisualContextSession&)> arrange;
    std::string text;
    const char* reason;
    bool linked;
  };
  // A raw frame is recognised by its frame id, a compact one by its content name or by being
  // nearly the same picture. In the fourth case the near repeat is also reserved, and the reason
  // shows that the duplicate is reported ahead of the pending key. In the last case the first
  // 1,000 characters are blank: the text as a whole passes the blank check, but the segment cut
  // from it has no words to tie to the image.
  const std::vector<Case> cases = {
      {"a raw frame saved before", raw_frame(kSpokenAt - 500, 5),
       [&](auto& s) { s.saved_raw_frames[5] = saved; }, "the same slide", "image_already_saved", true},
      {"a compact frame saved under its content name", frame_of(png, kSpokenAt - 500, kSpokenAt - 500), {},
       "the same slide", "image_already_saved", true},
      {"a compact frame nearly repeating the saved one", frame_of(plain_png(125, 100, 101), kSpokenAt - 500, kSpokenAt - 500),
       {}, "the same slide", "image_near_duplicate", true},
      {"a near repeat whose own key is pending", frame_of(plain_png(125, 100, 101), kSpokenAt - 500, kSpokenAt - 500),
       [](auto& s) { s.reserved_image_keys.insert(frame_image_key(s.frames.back())); }, "the same slide",
       "image_near_duplicate", true},
      {"a blank segment is not tied", frame_of(png, kSpokenAt - 500, kSpokenAt - 500), {},
       std::string(1000, ' ') + "late words", "image_already_saved", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_session.saved_raw_frames.clear();
    m_session.reserved_image_keys.clear();
    m_session.cached_images.clear();
    // This rewrites references.json with a single reference, so each case starts from one and ends
    // with two if the line was tied.
    saved_screenshot(saved);
    cache_saved_image(m_session, saved, shared_bytes(png));
    m_session.frames.assign({c.frame});
    // It runs after the frames are assigned, because one case reads the key of the last frame in
    // the ring.
    if (c.arrange) c.arrange(m_session);
    const std::string id = "t" + std::to_string(++n);
    EXPECT_FALSE(prepare(id, c.text));
    EXPECT_EQ(last_skip(), c.reason);
    // The line is settled on the spot: it neither waits for the model nor pins any bytes.
    EXPECT_TRUE(m_session.pending_decisions.empty());
    const auto list = stored();
    // A line that is not tied leaves the stored list at its one earlier reference, though the skip
    // reason is the same as for a tied line.
    ASSERT_EQ(list.size(), c.linked ? 2u : 1u);
    if (c.linked) {
      EXPECT_EQ(list.back().transcript_id, id);
      EXPECT_EQ(list.back().image_file, saved);
      EXPECT_EQ(list.back().speech_timestamp_ms, kSpokenAt);
    }
  }
  // A near repeat is reported with the regions it was measured by.
  EXPECT_EQ(events_named(m_session.visual_dir, "skipped")[2]["nearDuplicateRegions"]["duplicate"], true);

  // Without options nothing counts as saved or pending, and the line is put to the model.
  m_session.options.reset();
  // This picture was skipped as already saved in the second case, and the session still knows the
  // saved file, so the missing options are what let it through.
  m_session.frames.assign({frame_of(png, kSpokenAt - 500, kSpokenAt - 500)});
  EXPECT_TRUE(prepare("fresh"));
}

}  // namespace
}  // namespace quorvil::visual
