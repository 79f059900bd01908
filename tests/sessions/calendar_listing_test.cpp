// The meeting calendar's listing: each meeting's times as stored, as an imported meeting's
// duration gives them, or estimated from the journal, the live transcript and the audio
// headers, its to-do counts and the range test, over folders written by the program's own
// writers; then the command through the program's command table.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fmt/format.h>

#include "core/clock.h"
#include "detection/calendar_state.h"
#include "diagnostics/diagnostics_log.h"
#include "session_calendar/calendar_meeting_scan.h"
#include "session_calendar/meeting_times.h"
#include "session_calendar/speech_times_reader.h"
#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "todos/todo_store.h"

namespace quorvil::session_calendar {
namespace {

namespace fs = std::filesystem;
using core::Json;
using Millis = std::int64_t;
using enum storage::SessionState;

constexpr std::string_view kStart = "2026-03-01T10:00:00+00:00";
constexpr Millis kMinute = 60'000;

// The text has to parse, because the optional is dereferenced without a check. Use it for literals
// known to be good, not for the malformed times under test.
Millis at(std::string_view text) { return *calendar_time_millis(text); }
std::string text_at(Millis millis) { return *calendar_time_text(millis); }

// The helpers are public because the functions in the case table reach them through a
// CalendarListingTest reference. C++ refuses protected access through a reference to the base,
// even inside a test class derived from it.
class CalendarListingTest : public sessions::MeetingStoreTest {
 public:
  const Millis k = at(kStart);
  // A fixed clock handed to the scan, so that the rule about speech from the future gives the same
  // result on any day the tests run.
  const Millis now = at("2026-03-02T00:00:00+00:00");
  const Millis range_start = at("2026-02-01T00:00:00+00:00");
  const Millis range_end = at("2026-03-31T00:00:00+00:00");

  // A meeting record as the store writes it: "live" with a start and no end unless changed.
  void record(const std::string& id, const std::function<void(storage::SessionMetadata&)>& change = {}) {
    fs::create_directories(data(id));
    storage::SessionMetadata metadata;
    metadata.id = id;
    metadata.name = "Meeting " + id;
    metadata.state = Ready;
    metadata.created_at = std::string(kStart);
    metadata.updated_at = std::string(kStart);
    metadata.meeting = storage::MeetingMetadata{"live", std::string(kStart), std::string(kStart), std::nullopt};
    if (change) change(metadata);
    auto saved = storage::save_session_metadata(root(), metadata);
    // An ASSERT in a helper ends only the helper. The test goes on without its record and reports
    // the failure along with what follows from it.
    ASSERT_TRUE(saved) << saved.error().message();
  }

  // Adds one line by writing the whole file back, so a case can put damaged lines first and a good
  // one after them. The file name is a parameter because the journal is spread over several
  // numbered files.
  void journal(const std::string& id, std::string_view kind, Millis when, std::string_view file = "diagnostics.jsonl") {
    const diagnostics::DiagnosticsEnvelope envelope{"run-1", 1, when, "processing_started"};
    // The envelope has the same event name for every line; the kind in here is what separates a
    // live finish from an import.
    const Json details = {{"processing_run_id", "p-1"}, {"kind", kind}, {"details", {{"session_id", id}}}};
    const fs::path path = data(id) / "processing-timing" / std::string(file);
    write(path, read(path) + diagnostics::diagnostics_line(envelope, details));
  }

  // A WAV file as the capture copy writes it, of `millis` of 16 kHz mono audio, modified at
  // `modified`; `change` alters its bytes.
  void wav(const fs::path& path, Millis millis, Millis modified, const std::function<void(std::string&)>& change = {}) {
    // 16,000 samples a second of two bytes each make 32 bytes a millisecond, so 1000 ms give
    // 32,000 bytes of silence.
    const std::uint64_t pcm = static_cast<std::uint64_t>(millis) * 32;
    std::string bytes = storage::recovery_wav_header(pcm) + std::string(pcm, '\0');
    // Runs once the header is complete, so cutting the bytes short leaves a header that still
    // announces the full length.
    if (change) change(bytes);
    write(path, bytes);
    // The time is set after the write, which would otherwise stamp the file with the present.
    // Milliseconds are split into seconds and nanoseconds: 1,250 ms become 1 s and 250,000,000 ns.
    // A negative time would give nanoseconds the system call refuses.
    const timespec times[2] = {{modified / 1000, (modified % 1000) * 1'000'000}, {modified / 1000, (modified % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // Live-transcript lines as the store writes them: offsets (or epoch times) in milliseconds.
  void transcript(const std::string& id, const std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>& times) {
    std::vector<storage::TranscriptLine> lines;
    // The times are unsigned, so a case that needs negative ones writes its JSON by hand instead.
    for (const auto& [start, end] : times) {
      auto line = sessions::MeetingStoreTest::line("l" + std::to_string(lines.size()), "words");
      line.timestamp = start;
      line.end_timestamp = end;
      lines.push_back(line);
    }
    write_realtime_transcript(id, lines);
  }

  void todos(const std::string& id, const std::vector<todos::TodoStatus>& statuses) {
    std::vector<todos::IpcTodoItem> items;
    for (auto status : statuses) {
      todos::IpcTodoItem item;
      item.id = "t" + std::to_string(items.size());
      item.description = "Task";
      item.status = status;
      item.created_at = std::string(kStart);
      items.push_back(item);
    }
    auto saved = todos::save_todos(root(), id, items);
    ASSERT_TRUE(saved) << saved.error().message();
  }

  // The listing of the account's folder, one compact line per meeting.
  std::vector<std::string> listing(Millis from, Millis to) {
    auto meetings = scan_calendar_meetings(account_folder(kUser), from, to, now);
    // A failed scan goes on as an empty list, which the cases that expect no meeting would accept.
    // This check is what makes such a failure visible.
    EXPECT_TRUE(meetings) << meetings.error().message;
    std::vector<std::string> lines;
    for (const auto& meeting : meetings.value_or(std::vector<SessionCalendarMeeting>{})) {
      lines.push_back(calendar_meeting_to_json(meeting).dump());
    }
    return lines;
  }
};

// The entry of meeting "m" with the given times, and 0 of 0 to-dos unless said.
std::string entry(Json started, Json ended, bool estimated, std::string source = "live", std::string date = std::string(kStart),
                  Json todos = {0, 0}) {
  // The result is compared as text with the scan's own JSON, so the order of the keys has to match
  // as well as their values. The to-do pair is completed, then total, and two nulls stand for a
  // list that could not be counted.
  return Json{{"id", "m"},           {"title", "Meeting m"},       {"date", date},          {"startedAt", started},
              {"endedAt", ended},    {"source", source},           {"timeEstimated", estimated},
              {"completedTodoCount", todos[0]}, {"totalTodoCount", todos[1]}}
      .dump();
}

TEST_F(CalendarListingTest, EachMeetingsTimesAndToDos) {
  using T = CalendarListingTest;
  const Json none;
  const std::string start(kStart);
  struct Case {
    const char* name;
    std::function<void(T&)> fill;
    std::optional<std::string> listed;  // none: left out
    std::optional<std::pair<Millis, Millis>> range = std::nullopt;  // else February and March 2026
  };
  // Each case fills the folder of meeting "m" and gives the one entry expected for it. In entry()
  // the flag after the two times says whether they were estimated: it is false for stored times,
  // for an import's duration and where no estimate was possible.
  const std::vector<Case> cases = {
      {"a finished live meeting keeps its stored times",
       [](T& t) { t.record("m", [](auto& r) { r.meeting->ended_at = "2026-03-01T11:00:00+01:00"; }); },
       entry(start, "2026-03-01T11:00:00+01:00", false)},
      {"an unfinished live meeting ends at its journal's live finish",
       [](T& t) {
         t.record("m");
         // The two finishes are in different files, at minutes 30 and 45, and the expected end is
         // 10:45. Reading only the numbered file would end the meeting a quarter of an hour early.
         t.journal("m", "live_finish", t.k + 30 * kMinute, "diagnostics.2.jsonl");
         t.journal("m", "live_finish", t.k + 45 * kMinute, "diagnostics.jsonl");
       },
       entry(start, text_at(at(kStart) + 45 * kMinute), true)},
      {"a meeting imported after its last live finish is not estimated",
       [](T& t) {
         t.record("m");
         t.journal("m", "live_finish", t.k + 30 * kMinute);
         // The import comes one minute after the finish and in another file. The end is then left
         // open altogether; it does not fall back to minute 30.
         t.journal("m", "video_or_audio_import", t.k + 31 * kMinute, "diagnostics.1.jsonl");
       },
       entry(start, none, false)},
      {"a journal line that is no text and a broken line are skipped",
       [](T& t) {
         t.record("m");
         // Two bad lines, one that is not UTF-8 and one of cut-off JSON. Both end in a newline, so
         // the good line added next stands on its own and still gives the end.
         t.write(t.data("m") / "processing-timing" / "diagnostics.jsonl", "\xff\xfe\n{\"event\":\n");
         t.journal("m", "live_finish", t.k + 5 * kMinute);
       },
       entry(start, text_at(at(kStart) + 5 * kMinute), true)},
      {"a journal line with its words escaped counts as any other",
       [](T& t) {
         t.record("m");
         t.write(t.data("m") / "processing-timing" / "diagnostics.jsonl",
                 "{\"details\":{\"kind\":\"live\\u005ffinish\"},\"event\":\"processing_started\",\"recordedAtMs\":" +
                     std::to_string(t.k + 7 * kMinute) + "}\n");
       },
       entry(start, text_at(at(kStart) + 7 * kMinute), true)},
      {"an old meeting with audio alone has no estimate and sits at its creation",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting.reset(); });
         // The audio file is what makes this a meeting: the next case has the same record without
         // it and is left out. Audio alone gives no times, so the creation time decides whether it
         // lies in the range.
         t.wav(t.folder("m") / "audio" / "0001.wav", 1000, t.k);
       },
       entry(none, none, false, "legacy")},
      {"an old meeting without recording traces is no meeting",
       [](T& t) { t.record("m", [](auto& r) { r.meeting.reset(); }); }, std::nullopt},
      {"epoch seconds and epoch milliseconds are the same instant",
       [](T& t) {
         t.record("m", [](auto& r) {
           r.meeting.reset();
           r.created_at = "2026-02-10T00:00:00+00:00";
         });
         // Both starts are 2023-11-14T22:13:20, once in seconds and once in milliseconds, and the
         // end is 600 seconds later. The range is November 2023 while the record was created in
         // February 2026, so the estimated start is what is tested against the range; the date
         // shown stays the creation time.
         t.transcript("m", {{1'700'000'000, std::nullopt}, {1'700'000'000'000, 1'700'000'600'000}});
       },
       entry("2023-11-14T22:13:20+00:00", "2023-11-14T22:23:20+00:00", true, "legacy", "2026-02-10T00:00:00+00:00"),
       std::pair(at("2023-11-01T00:00:00Z"), at("2023-12-01T00:00:00Z"))},
      {"speech offsets count from the known start",
       [](T& t) {
         t.record("m");
         // Numbers this small are offsets: 10:00:00 plus 9,250 ms gives the end of 10:00:09.250.
         // The stored start stays and is not moved to the first speech at five seconds.
         t.transcript("m", {{5'000, 9'250}});
       },
       entry(start, "2026-03-01T10:00:09.250+00:00", true)},
      {"speech offsets without a start count for nothing",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting.reset(); });
         // With no stored start there is nothing to add the offsets to, so both times are null.
         // The transcript still makes the folder a meeting.
         t.transcript("m", {{5'000, 9'000}});
       },
       entry(none, none, false, "legacy")},
      {"negative times are ignored and lines without a valid end give no span",
       [](T& t) {
         t.record("m");
         // The first time is dropped as negative. The second line has a start of 3000 but an end
         // of -1, so no span comes of it and the end stays open.
         t.write(t.data("m") / "realtime_transcript.json", R"([{"timestamp": -500}, {"timestamp": 3000, "endTimestamp": -1}])");
       },
       entry(start, none, false)},
      {"speech more than a day ahead is ignored",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting.reset(); });
         t.transcript("m", {{static_cast<std::uint64_t>(t.k), static_cast<std::uint64_t>(t.k + kMinute)},
                            {static_cast<std::uint64_t>(t.now + 86'400'001), std::nullopt}});
       },
       entry(start, text_at(at(kStart) + kMinute), true, "legacy")},
      {"audio written nine minutes after the last speech ends the meeting",
       [](T& t) {
         t.record("m");
         t.transcript("m", {{0, 60'000}});
         // Speech ends at minute 1 and the audio was last written at minute 10. The gap of nine
         // minutes is close enough for the audio to set the end; in the next case minute 12 makes
         // it eleven, and the speech sets it.
         t.wav(t.folder("m") / "audio.wav", 1000, t.k + 10 * kMinute);
       },
       entry(start, text_at(at(kStart) + 10 * kMinute), true)},
      {"audio written eleven minutes after the last speech leaves the end at the speech",
       [](T& t) {
         t.record("m");
         t.transcript("m", {{0, 60'000}});
         t.wav(t.folder("m") / "audio" / "0002.wav", 1000, t.k + 12 * kMinute);
       },
       entry(start, text_at(at(kStart) + kMinute), true)},
      {"audio with an 18-byte format chunk, too little data or an odd name is ignored",
       [](T& t) {
         t.record("m");
         t.transcript("m", {{0, 60'000}});
         // Byte 16 is the low byte of the format chunk's size in a WAV header. All three files are
         // dated minute 5, near enough to the speech to move the end there, so an end at minute 1
         // shows that none of them was used.
         t.wav(t.folder("m") / "audio" / "0001.wav", 1000, t.k + 5 * kMinute, [](std::string& b) { b[16] = 18; });
         t.wav(t.folder("m") / "audio" / "0002.wav", 1000, t.k + 5 * kMinute, [](std::string& b) { b.resize(100); });
         t.wav(t.folder("m") / "audio" / "003.wav", 1000, t.k + 5 * kMinute);
       },
       entry(start, text_at(at(kStart) + kMinute), true)},
      {"an old recording's audio length and speech give its start",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting.reset(); });
         t.transcript("m", {{static_cast<std::uint64_t>(t.k + 200), static_cast<std::uint64_t>(t.k + 800)}});
         // The file ends at k + 1000 and holds 1000 ms, so the recording began at k, before the
         // first speech at k + 200. The end is likewise the file's time and not the last speech at
         // k + 800.
         t.wav(t.folder("m") / "audio" / "0001.wav", 1000, t.k + 1000);
       },
       entry(start, text_at(at(kStart) + 1000), true, "legacy")},
      {"an estimate that ends before its start is dropped",
       [](T& t) {
         t.record("m");
         // The finish is one second before the start, so the estimate is dropped: the end is null
         // and the entry does not count as estimated.
         t.journal("m", "live_finish", t.k - 1000);
       },
       entry(start, none, false)},
      {"an imported meeting spans its duration from its recording time",
       [](T& t) {
         t.record("m", [](auto& r) {
           r.meeting = storage::MeetingMetadata{"imported", "2026-03-01T11:00:00.250+01:00", std::nullopt, std::nullopt};
           // 11:00:00.250 at +01:00 is 10:00:00.250 in UTC, and 3,600,000 ms later is
           // 11:00:00.250. The date keeps the stored text with its offset, while the computed
           // times are written in UTC.
           r.duration_ms = 3'600'000;
         });
       },
       entry("2026-03-01T10:00:00.250+00:00", "2026-03-01T11:00:00.250+00:00", false, "imported",
             "2026-03-01T11:00:00.250+01:00")},
      {"an imported meeting without a duration sits at its recording time",
       [](T& t) {
         // The record does have a start, but for an import without a duration both times are
         // answered as null and only the date places it.
         t.record("m", [](auto& r) { r.meeting = storage::MeetingMetadata{"imported", std::string(kStart), std::string(kStart), std::nullopt}; });
       },
       entry(none, none, false, "imported")},
      {"a start that does not parse leaves the meeting out",
       [](T& t) { t.record("m", [](auto& r) { r.meeting->started_at = "10 o'clock"; }); }, std::nullopt},
      {"an end before the start is answered as none",
       [](T& t) { t.record("m", [](auto& r) { r.meeting->ended_at = "2026-03-01T09:00:00+00:00"; }); },
       entry(start, none, false)},
      {"to-dos are counted",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting->ended_at = std::string(kStart); });
         // A skipped to-do counts towards the total but not as completed, hence 1 of 3. The end
         // equal to the start is kept, so a meeting of no length is valid.
         t.todos("m", {todos::TodoStatus::Completed, todos::TodoStatus::Pending, todos::TodoStatus::Skipped});
       },
       entry(start, start, false, "live", start, {1, 3})},
      {"an older layout's to-do list is counted",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting->ended_at = std::string(kStart); });
         // The list is in the meeting's folder itself here, and in its data folder in the case
         // after this one.
         t.write(t.folder("m") / "todos.json", R"([{"status": "completed"}])");
       },
       entry(start, start, false, "live", start, {1, 1})},
      {"a to-do of another status gives no counts",
       [](T& t) {
         t.record("m", [](auto& r) { r.meeting->ended_at = std::string(kStart); });
         // One unknown status voids both counts. Answering 1 of 2 would present a list that was
         // only partly understood as complete.
         t.write(t.data("m") / "todos.json", R"([{"status": "completed"}, {"status": "blocked"}])");
       },
       entry(start, start, false, "live", start, {none, none})},
  };
  for (const auto& c : cases) {
    // The cases share one meeting id, so audio, journal or to-dos left by one case would change
    // the times or counts of the next.
    fs::remove_all(folder("m"));
    c.fill(*this);
    const auto [from, to] = c.range.value_or(std::pair(range_start, range_end));
    const auto lines = listing(from, to);
    if (c.listed) {
      EXPECT_EQ(lines, std::vector<std::string>{*c.listed}) << c.name;
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

// The live transcript's times as its whole document gives them: each element an object whose
// times are missing, null or numbers, the last of a repeated key counting.
std::vector<SpeechTime> document_speech_times(const std::string& text) {
  // Parses the whole text with the JSON library as the measure for the reader under test. A text
  // that is refused and an empty array both give an empty list, so a comparison cannot tell these
  // two apart.
  auto value = core::parse_json(text);
  if (!value || !value->is_array()) return {};
  std::vector<SpeechTime> lines;
  for (const auto& element : *value) {
    // One element of the wrong kind empties the whole result, including the lines already
    // collected: [{"timestamp": 1}, 2] gives nothing.
    if (!element.is_object()) return {};
    std::optional<double> times[2];
    int slot = 0;
    for (const char* key : {"timestamp", "endTimestamp"}) {
      auto found = element.find(key);
      if (found != element.end() && !found->is_null()) {
        if (!found->is_number()) return {};
        times[slot] = found->get<double>();
      }
      // Advances for a missing or null time too, so that an end without a start still lands in the
      // second place.
      ++slot;
    }
    lines.push_back({times[0], times[1]});
  }
  return lines;
}

// Compares the optionals themselves, so a missing time differs from a time of 0, and numbers have
// to be equal to the last bit.
bool same_times(const std::vector<SpeechTime>& a, const std::vector<SpeechTime>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].timestamp != b[i].timestamp || a[i].end_timestamp != b[i].end_timestamp) return false;
  }
  return true;
}

// The texts hold invalid UTF-8, control characters and zero bytes, which would garble a failure
// message; the byte 0xff is printed as \xff. Reading as unsigned char keeps bytes from 0x80 up
// from turning negative.
std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  return out;
}

TEST(SpeechTimesReader, ReadsTheTimesAsTheWholeDocumentGivesThem) {
  using namespace std::string_literals;
  // The checks after the loop pick texts by position (3, 4 and 19), so a new text belongs at the
  // end or those numbers must follow. The texts with a zero byte need the s suffix, since a plain
  // literal would be cut off at that byte.
  const std::string texts[] = {
      R"([])",
      R"([{"timestamp": 5000, "endTimestamp": 9250.5, "text": "a \"quoted\" word \u00e9", "words": [{"t": 1}]}])",
      R"([{"timestamp": null}, {}, {"endTimestamp": 18446744073709551615}, {"timestamp": -3, "endTimestamp": 1e3}])",
      R"([{"timestamp": 1, "timestamp": 2}, {"endTimestamp": "x", "endTimestamp": 4}])",
      R"([{"timestamp": 2, "timestamp": "x"}])",
      R"([{"timestamp": {"at": 1}}])",
      R"([{"endTimestamp": [1]}])",
      R"([{"timestamp": true}])",
      R"([{"meta": {"timestamp": "nested"}, "timestamp": 7}])",
      R"([{"timestamp": 1}, 2])",
      R"([{"timestamp": 1}, []])",
      R"({"timestamp": 1})",
      R"(12)",
      R"([{"timestamp": 1e400}])",
      R"([{"timestamp": 1},])",
      R"([{"timestamp": 1}] [])",
      "[{\"text\": \"\xff\", \"timestamp\": 1}]",
      R"([{"timestamp": 99999999999999999999999}])",
      "",
      // Escapes: in a key they still name the time; every escape the grammar knows, and the
      // ones it refuses.
      R"([{"time\u0073tamp": 4, "end\u0054imestamp": 6}])",
      R"([{"text": "\"\\\/\b\f\n\r\t\u0041", "timestamp": 1}])",
      R"([{"text": "\x", "timestamp": 1}])",
      R"([{"text": "\u12", "timestamp": 1}])",
      R"([{"text": "\u12G4", "timestamp": 1}])",
      R"([{"text": "a\", "timestamp": 1}])",
      // Unicode: a surrogate pair, surrogates alone or reversed; UTF-8 of each length, and
      // sequences that are overlong, cut short, a surrogate, past U+10FFFF or a lone byte.
      R"([{"text": "\ud83d\ude00", "timestamp": 1}])",
      R"([{"text": "\ud83d", "timestamp": 1}])",
      R"([{"text": "\ud83dx", "timestamp": 1}])",
      R"([{"text": "\ude00\ud83d", "timestamp": 1}])",
      R"([{"text": "\ud83d\u0041", "timestamp": 1}])",
      "[{\"text\": \"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\", \"timestamp\": 1}]",
      "[{\"text\": \"\xc0\xaf\", \"timestamp\": 1}]",
      "[{\"text\": \"\xe0\x80\xaf\", \"timestamp\": 1}]",
      "[{\"text\": \"\xed\xa0\x80\", \"timestamp\": 1}]",
      "[{\"text\": \"\xf4\x90\x80\x80\", \"timestamp\": 1}]",
      "[{\"text\": \"\xe2\x82\", \"timestamp\": 1}]",
      "[{\"text\": \"\x80 long enough for a word\", \"timestamp\": 1}]",
      "[{\"text\": \"tab\tinside\", \"timestamp\": 1}]",
      "[{\"text\": \"delete \x7f is plain\", \"timestamp\": 1}]",
      // The byte order mark only first; a zero byte ends the text as the parser reads it.
      "\xef\xbb\xbf[{\"timestamp\": 1}]",
      "\xef\xbb[{\"timestamp\": 1}]",
      " \xef\xbb\xbf[]",
      "[{\"timestamp\": 1}]\0 anything"s,
      "[{\"timestamp\": 1}\0]"s,
      // Numbers: the edges of the 64-bit integers, of the doubles, and of the grammar.
      R"([{"timestamp": -9223372036854775808, "endTimestamp": -9223372036854775809}])",
      R"([{"timestamp": 18446744073709551616, "endTimestamp": -0}])",
      R"([{"timestamp": 1.7976931348623157e308, "endTimestamp": 1e-400}])",
      R"([{"timestamp": 4.9e-324, "endTimestamp": 2E+2}])",
      R"([{"timestamp": 1.7976931348623159e308}])",
      R"([{"confidence": 1e999, "timestamp": 1}])",
      R"([{"confidence": -1e-999, "timestamp": 1}])",
      R"([{"timestamp": 01}])",
      R"([{"timestamp": 1.}])",
      R"([{"timestamp": .5}])",
      R"([{"timestamp": -}])",
      R"([{"timestamp": +1}])",
      R"([{"timestamp": 1e}])",
      // Missing times, other values, white space and the document's own shape.
      R"([{"id": "a", "text": "no times"}, {"endTimestamp": 3}])",
      R"([{"timestamp": nul}])",
      R"([{"flag": tru, "timestamp": 1}])",
      R"([{"a": [1, {"b": [null, false, {}]}, []], "timestamp": 1}])",
      R"([{"a": [1, {"b": [null, false, {}]}, [], "timestamp": 1}])",
      R"([{"a": {"b" 1}, "timestamp": 1}])",
      R"([{"a": 1,}])",
      R"([{"a" : 1 , "timestamp" : 2 }])",
      "\t[\r\n{\"timestamp\":\n1}\n]\n",
      R"([{"timestamp": 1})",
      R"([{"timestamp": 1}]])",
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(same_times(read_speech_times_text(text), document_speech_times(text))) << shown(text);
  }
  // Agreement alone would also hold if both sides refused everything, so a few results are pinned.
  // Text 3 repeats a key and the last value counts, giving 2; in text 4 the last value is a
  // string, which empties the result; text 19 spells its keys with escapes and still gives 6.
  EXPECT_EQ(read_speech_times_text(texts[3]).size(), 2u);
  EXPECT_EQ(read_speech_times_text(texts[3])[0].timestamp, 2.0);
  EXPECT_TRUE(read_speech_times_text(texts[4]).empty());
  EXPECT_EQ(read_speech_times_text(texts[19])[0].end_timestamp, 6.0);
}

// A transcript as the program writes it, and every text one byte away from it (each byte
// dropped, and replaced by each of a few that end strings, numbers or the document), read as
// the whole document reads it.
TEST(SpeechTimesReader, ReadsTheProgramsTranscriptAndEveryTextOneByteAwayAsTheDocument) {
  // The text has quotes and a tab, which JSON must escape, and characters of two, three and four
  // UTF-8 bytes, so the single-byte changes below strike inside many kinds of sequence.
  auto first = sessions::MeetingStoreTest::line("l1", "Caf\u00e9 \"au\" lait \u20ac\U0001F600\tthen", "Ada");
  first.timestamp = 1'772'359'200'000;
  first.end_timestamp = 1'772'359'205'250;
  first.confidence = 0.93f;
  auto second = sessions::MeetingStoreTest::line("l2", "Next", "Grace");
  second.timestamp = 6'000;
  const std::string written = *storage::serialize_transcript_lines_pretty({first, second});
  // Without this, two empty lists would agree on every altered text and the test would prove
  // nothing.
  ASSERT_EQ(read_speech_times_text(written).size(), 2u);
  EXPECT_TRUE(same_times(read_speech_times_text(written), document_speech_times(written)));
  // Each position gives one text with the byte dropped and twelve with it replaced. Most of them
  // are damaged, and the reader must refuse or accept them just as the parser does. The name at
  // hides the helper function of that name inside the loop.
  for (std::size_t at = 0; at < written.size(); ++at) {
    std::string dropped = written;
    dropped.erase(at, 1);
    EXPECT_TRUE(same_times(read_speech_times_text(dropped), document_speech_times(dropped))) << shown(dropped);
    for (char byte : {'"', '\\', ',', '}', ']', '0', 'e', '\n', '\x01', '\x80', '\xe2', '\0'}) {
      std::string replaced = written;
      replaced[at] = byte;
      EXPECT_TRUE(same_times(read_speech_times_text(replaced), document_speech_times(replaced))) << shown(replaced);
    }
  }
}

TEST_F(CalendarListingTest, TheRangeEdgesAndTheFoldersThatAreNoMeetings) {
  // Ends exactly where the range begins and is left out, so a meeting has to reach past the start
  // of the range. The next one has no end and begins on that very instant, which is enough to be
  // listed; one millisecond earlier is not.
  record("ended-at-start", [](auto& r) {
    r.meeting->started_at = "2026-02-28T09:00:00+00:00";
    r.meeting->ended_at = "2026-03-01T00:00:00+00:00";
  });
  record("open-at-start", [](auto& r) { r.meeting->started_at = "2026-03-01T00:00:00+00:00"; });
  record("before", [](auto& r) { r.meeting->started_at = "2026-02-28T23:59:59.999+00:00"; });
  // A folder without a record, a record of broken JSON and a plain file beside the folders are
  // passed over. None of them makes the scan fail.
  write(folder("no-record") / "data" / "todos.json", "[]");
  write(folder("damaged") / "session.json", "{\"id\": ");
  write(account_folder(kUser) / "plain-file", "x");
  const auto from = at("2026-03-01T00:00:00+00:00");
  // The longest range is itself allowed, and one millisecond more is refused, as is a range that
  // ends where it starts. An account folder that does not exist is no error and gives no meetings.
  auto meetings = scan_calendar_meetings(account_folder(kUser), from, from + kLongestCalendarRangeMs, now);
  ASSERT_TRUE(meetings) << meetings.error().message;
  ASSERT_EQ(meetings->size(), 1u);
  EXPECT_EQ(meetings->front().id, "open-at-start");

  EXPECT_EQ(scan_calendar_meetings(account_folder(kUser), from, from + kLongestCalendarRangeMs + 1, now).error().message,
            "Invalid calendar date range");
  EXPECT_EQ(scan_calendar_meetings(account_folder(kUser), from, from, now).error().message, "Invalid calendar date range");
  EXPECT_EQ(scan_calendar_meetings(dir() / "missing", from, from + 1, now)->size(), 0u);
}

class CalendarListingCommandTest : public CalendarListingTest {
 protected:
  // The commands get the same manager and calendar state that the test holds, so what a test sets
  // on m_calendar is what a command sees. The members are built before this body runs, which is
  // why the harness can be filled here.
  CalendarListingCommandTest() {
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    m_harness.states().manage(m_calendar);
  }

  testing::CommandAnswer list(Json from, Json to) {
    auto answer = m_harness.call("list_session_calendar_events", {{"rangeStart", from}, {"rangeEnd", to}});
    // Checks only that the call came back. A refusal by the command is an answer too, with ok
    // false and an error text, and is left to the test to judge.
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }

  std::shared_ptr<sessions::SessionManager> m_manager = std::make_shared<sessions::SessionManager>(root());
  std::shared_ptr<detection::CalendarState> m_calendar = std::make_shared<detection::CalendarState>();
  testing::CommandHarness m_harness;
};

TEST_F(CalendarListingCommandTest, ListsTheAccountsMeetingsSortedWithTheChatWindowsMeeting) {
  // Written in the order b, a, early and expected as early, a, b. The start decides first; a and b
  // have equal times, so the tie has to be settled by something other than the order of writing.
  record("b", [](auto& r) { r.meeting->ended_at = "2026-03-01T10:30:00+00:00"; });
  record("a", [](auto& r) { r.meeting->ended_at = "2026-03-01T10:30:00+00:00"; });
  record("early", [](auto& r) {
    r.meeting = storage::MeetingMetadata{"imported", "2026-02-20T08:00:00Z", std::nullopt, std::nullopt};
    r.duration_ms = 1500;
  });
  const std::string scope = storage::account_scope_for_user(kUser);
  {
    // The block releases the lock before the command is called, so the test never holds the mutex
    // while a command may need it.
    std::lock_guard lock(m_calendar->current_session_mutex);
    m_calendar->current_session = detection::CalendarCurrentSession{scope, "a"};
  }
  auto answer = list(range_start, range_start + kLongestCalendarRangeMs);
  ASSERT_TRUE(answer.ok) << answer.error_text();
  const auto meeting = [](const char* id, const char* started, const char* ended, const char* source, const char* date) {
    // Doubled braces are literal braces to fmt. The answer is compared as text, which fixes the
    // order of the keys that the window receives.
    return fmt::format(
        R"({{"id":"{}","title":"Meeting {}","date":"{}","startedAt":"{}","endedAt":"{}","source":"{}","timeEstimated":false,"completedTodoCount":0,"totalTodoCount":0}})",
        id, id, date, started, ended, source);
  };
  EXPECT_EQ(answer.value.dump(),
            fmt::format(R"({{"accountScope":"{}","currentSessionId":"a","meetings":[{},{},{}]}})", scope,
                        meeting("early", "2026-02-20T08:00:00+00:00", "2026-02-20T08:00:01.500+00:00", "imported",
                                "2026-02-20T08:00:00Z"),
                        meeting("a", "2026-03-01T10:00:00+00:00", "2026-03-01T10:30:00+00:00", "live", "2026-03-01T10:00:00+00:00"),
                        meeting("b", "2026-03-01T10:00:00+00:00", "2026-03-01T10:30:00+00:00", "live", "2026-03-01T10:00:00+00:00")));

  {
    std::lock_guard lock(m_calendar->current_session_mutex);
    // The session id still matches a listed meeting, but the scope is another account's, so the
    // answer names no current meeting.
    m_calendar->current_session = detection::CalendarCurrentSession{"u0", "a"};
  }
  EXPECT_EQ(list(range_start, range_start + 1).value["currentSessionId"], Json());

  const auto refused = [&](Json from, Json to) { return list(std::move(from), std::move(to)).error_text(); };
  EXPECT_EQ(refused(range_start, range_start + kLongestCalendarRangeMs + 1), "Invalid calendar date range");
  EXPECT_EQ(refused(range_start, range_start), "Invalid calendar date range");
  EXPECT_FALSE(list(1.5, range_end).ok);
  // Comes last because without an active account the listing is refused, whatever range it is
  // given.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(refused(range_start, range_end), "calendar:signed_out");
}

TEST_F(CalendarListingCommandTest, TheMeetingBeingRecordedIsLeftOutUntilItIsProcessed) {
  ASSERT_TRUE(testing::run(m_manager->begin_session_recording(std::nullopt, false)));
  const auto recording = testing::run(m_manager->current_session_id());
  ASSERT_TRUE(recording);
  write_realtime_transcript(*recording, {line("l1", "hello")});
  // The command gets no clock from the test, and the recording is stamped with the real time, so
  // the range is one day to either side of the present instead of the fixed dates used elsewhere.
  const Millis wall = core::unix_millis(core::now_utc());
  const auto ids = [&] {
    std::vector<std::string> found;
    auto answer = list(wall - 86'400'000, wall + 86'400'000);
    EXPECT_TRUE(answer.ok) << answer.error_text();
    for (const auto& meeting : answer.value["meetings"]) found.push_back(meeting["id"]);
    return found;
  };
  // The same query runs before and after Finish, so the change of state is what makes the meeting
  // appear, even though its transcript was there from the beginning.
  EXPECT_EQ(ids(), std::vector<std::string>{});
  ASSERT_TRUE(testing::run(m_manager->change_run_state(sessions::RunStateChange::Finish)));
  EXPECT_EQ(ids(), std::vector<std::string>{*recording}) << read(folder(*recording) / "session.json");
}

TEST_F(CalendarListingCommandTest, TheChatWindowNamesItsMeetingForTheCalendar) {
  record("m1");
  record("gone");
  // The folder stays and only the record goes. That separates a well-formed id with no meeting
  // behind it, answered as stale, from ids such as ".." or "a/b", which are invalid as they stand.
  fs::remove(folder("gone") / "session.json");
  ASSERT_TRUE(m_harness.shell().create_window(shell::WindowConfig{.label = "session-calendar"}));
  std::mutex mutex;
  int changes = 0;
  m_harness.shell().set_event_observer([&](const shell::EmittedEvent& event) {
    std::lock_guard lock(mutex);
    // Counts only events sent to the calendar window with a null payload: the event says that
    // something changed, and the current id comes from the next listing.
    if (event.event == "calendar:current-session" && event.target == "session-calendar" && event.payload.is_null()) ++changes;
  });
  const testing::CallOptions chat{.window_label = "chatbot"};
  const auto set = [&](Json args, const testing::CallOptions& options) {
    auto answer = m_harness.call("set_calendar_current_session", std::move(args), options);
    EXPECT_TRUE(answer) << answer.error().message;
    // A success gives "(null)" so that it cannot be mistaken for an error text, even an empty one.
    return answer->ok ? std::string("(null)") : answer->error_text();
  };
  const auto changes_seen = [&] {
    std::lock_guard lock(mutex);
    return changes;
  };

  EXPECT_EQ(set({{"sessionId", "m1"}}, {.window_label = "session-calendar"}), "calendar:invalid_source");
  for (const char* id : {"..", "a/b", ".", ""}) EXPECT_EQ(set({{"sessionId", id}}, chat), "calendar:invalid_session") << id;
  EXPECT_EQ(set({{"sessionId", "gone"}}, chat), "calendar:stale_session");
  // None of the refused calls above may have notified the calendar.
  EXPECT_EQ(changes_seen(), 0);

  EXPECT_EQ(set({{"sessionId", "m1"}}, chat), "(null)");
  // Naming the same meeting again succeeds but sends no second event, so the count stays at 1.
  EXPECT_EQ(set({{"sessionId", "m1"}}, chat), "(null)");
  EXPECT_EQ(changes_seen(), 1);
  EXPECT_EQ(list(range_start, range_end).value["currentSessionId"], "m1");

  // Leaving out the id clears the current meeting and counts as a change. The state keeps an entry
  // with the account's scope, as checked below, and the listing answers null for the id.
  EXPECT_EQ(set(Json::object(), chat), "(null)");
  EXPECT_EQ(changes_seen(), 2);
  EXPECT_EQ(list(range_start, range_end).value["currentSessionId"], Json());
  {
    std::lock_guard lock(m_calendar->current_session_mutex);
    ASSERT_TRUE(m_calendar->current_session);
    EXPECT_EQ(m_calendar->current_session->account_scope, storage::account_scope_for_user(kUser));
  }

  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(set({{"sessionId", "m1"}}, chat), "calendar:signed_out");
}

}  // namespace
}  // namespace quorvil::session_calendar
