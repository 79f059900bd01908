/*
 * Works out when a meeting began and ended, as UTC text. An imported meeting gets its recorded
 * date plus its duration; for others `estimate_meeting_times` combines the processing journal, the
 * live transcript, the WAV files and the stored start and duration. Instants are milliseconds
 * since 1970, with their sums and differences checked for overflow. Missing or malformed traces
 * drop out quietly, and when too little is left to fix both start and end the answer is none.
 */
#include "session_calendar/meeting_times.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "session_calendar/speech_times_reader.h"

namespace quorvil::session_calendar {
namespace {

namespace fs = std::filesystem;
using Millis = std::int64_t;

constexpr std::array<std::string_view, 4> kJournalFiles = {"diagnostics.jsonl", "diagnostics.1.jsonl",
                                                           "diagnostics.2.jsonl", "diagnostics.3.jsonl"};
constexpr std::size_t kJournalBuffer = 8192;
constexpr std::size_t kWavHeaderBytes = 44;
// The clock's time points hold nanoseconds: about 292 years either side of 1970.
constexpr Millis kClockLimitMs = std::numeric_limits<Millis>::max() / 1'000'000;

std::optional<Millis> checked_add(Millis a, Millis b) {
  Millis sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<Millis> checked_sub(Millis a, Millis b) {
  Millis difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
  return difference;
}

std::optional<Millis> max_of(std::optional<Millis> kept, Millis value) { return kept ? std::max(*kept, value) : value; }

// The latest live finish and the latest import that the processing-timing journal records.
struct JournalTimes {
  std::optional<Millis> live_finish;
  std::optional<Millis> import;
};

// Whether the line can name a live finish or an import: without an escape in it, such a line
// holds the event's and the kind's words as they are.
bool may_name_a_start(std::string_view line) {
  // JSON may spell a letter as a backslash escape, so a line with a backslash goes to the parser
  // even if the words are not found. Other lines without the words are spared the cost of parsing.
  if (line.find('\\') != std::string_view::npos) return true;
  return line.find("processing_started") != std::string_view::npos &&
         (line.find("live_finish") != std::string_view::npos ||
          line.find("video_or_audio_import") != std::string_view::npos);
}

void read_journal_line(std::string_view line, JournalTimes& times) {
  if (!may_name_a_start(line) || !core::is_valid_utf8(line)) return;
  auto value = core::parse_json(line);
  if (!value || !value->is_object()) return;
  auto event = value->find("event");
  auto at = value->find("recordedAtMs");
  if (event == value->end() || !event->is_string() || at == value->end() || !at->is_number_integer()) return;
  // Tested before the conversion to a signed number, where an unsigned value beyond the signed
  // range would come out negative.
  if (at->is_number_unsigned() && at->get<std::uint64_t>() > static_cast<std::uint64_t>(kClockLimitMs)) return;
  if (event->get_ref<const std::string&>() != "processing_started") return;
  auto details = value->find("details");
  if (details == value->end() || !details->is_object()) return;
  auto kind = details->find("kind");
  if (kind == details->end() || !kind->is_string()) return;
  const Millis millis = at->get<Millis>();
  const auto& text = kind->get_ref<const std::string&>();
  if (text == "live_finish") times.live_finish = max_of(times.live_finish, millis);
  if (text == "video_or_audio_import") times.import = max_of(times.import, millis);
}

JournalTimes read_journal(const fs::path& folder) {
  JournalTimes times;
  std::array<char, kJournalBuffer> buffer{};
  for (auto name : kJournalFiles) {
    std::ifstream in;
    // The buffer is set before the file is opened so that it takes effect, and declared outside
    // the loop so that it outlives each stream.
    in.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
    in.open(folder / "data" / "processing-timing" / name, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      read_journal_line(line, times);
    }
  }
  return times;
}

// The live transcript's times; no lines when it is missing or does not parse.
std::vector<SpeechTime> read_speech_times(const fs::path& folder) {
  std::error_code ec;
  fs::path path = folder / "data" / "realtime_transcript.json";
  if (!fs::exists(path, ec)) path = folder / "realtime_transcript.json";
  auto text = core::read_text_file(path);
  if (!text) return {};
  return read_speech_times_text(*text);
}

// The size of the value decides its unit: from 1e12 on it is milliseconds since 1970, from 1e9
// seconds since 1970, and below that milliseconds after `base`. So 1.7e12 stays, 1.7e9 becomes
// 1.7e12, and 5000 on a base of 1,700,000,000,000 gives 1,700,000,005,000. Without a base, such an
// offset gives none.
std::optional<Millis> speech_instant(std::optional<double> value, std::optional<Millis> base, Millis now_ms) {
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  std::optional<Millis> instant;
  if (*value >= 1e12) {
    // Converting a double outside the signed 64-bit range, which ends near 9.22e18, is undefined
    // behaviour.
    if (*value >= 9.2e18) return std::nullopt;
    instant = static_cast<Millis>(*value);
  } else if (*value >= 1e9) {
    instant = static_cast<Millis>(*value * 1000.0);
  } else if (base) {
    instant = checked_add(*base, static_cast<Millis>(*value));
  }
  if (!instant || *instant < 1) return std::nullopt;
  auto latest = checked_add(now_ms, kSpeechFutureAllowanceMs);
  if (latest && *instant > *latest) return std::nullopt;
  return instant;
}

// Builds the number byte by byte, so the host's byte order does not matter: 10 00 00 00 in hex
// gives 16. The widening comes before the shift, as a top byte of 0x80 or more would overflow a
// signed int.
std::uint32_t le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct WavTrace {
  Millis duration_ms = 0;
  Millis modified_ms = 0;
};

// A WAVE file with a 16-byte format chunk and its data right after, read from its header and
// status only; none when any test fails.
std::optional<WavTrace> read_wav_trace(const fs::path& path) {
  struct stat status{};
  // The file type is tested before the open, because opening a named pipe could block.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, kWavHeaderBytes> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  auto at = [&](std::size_t offset, std::string_view text) {
    return std::memcmp(header.data() + offset, text.data(), text.size()) == 0;
  };
  if (!at(0, "RIFF") || !at(8, "WAVEfmt ") || le32(&header[16]) != 16 || !at(36, "data")) return std::nullopt;
  const std::uint64_t byte_rate = le32(&header[28]);
  const std::uint64_t data_size = le32(&header[40]);
  if (byte_rate == 0 || data_size == 0) return std::nullopt;
  // The data size the header claims must fit into the file; extra bytes after the data are
  // allowed. Less than 1 ms of sound is refused next: at 32,000 bytes a second, 64,000 bytes give
  // 2000 ms, while 31 bytes give none.
  if (data_size + kWavHeaderBytes > static_cast<std::uint64_t>(status.st_size)) return std::nullopt;
  if (data_size * 1000 < byte_rate) return std::nullopt;
  const Millis modified = static_cast<Millis>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
  return WavTrace{static_cast<Millis>(data_size * 1000 / byte_rate), modified};
}

// At least four digits must precede the suffix: `0001.wav` passes, `001.wav` and `audio.wav` do
// not.
bool is_numbered_wav_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".wav";
  if (name.size() < 4 + kSuffix.size() || !name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  return std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// The summed duration (saturating) and the latest modification of the meeting's WAV files.
struct AudioTraces {
  Millis total_ms = 0;
  std::optional<Millis> latest_modified;
};

AudioTraces read_audio_traces(const fs::path& folder) {
  std::vector<fs::path> candidates = {folder / "audio.wav"};
  std::error_code ec;
  // A missing folder sets `ec` and skips the loop; an error part-way ends the listing and keeps
  // the names found so far.
  for (fs::directory_iterator it(folder / "audio", ec), end; !ec && it != end; it.increment(ec)) {
    if (is_numbered_wav_name(it->path().filename().string())) candidates.push_back(it->path());
  }
  AudioTraces traces;
  for (const auto& path : candidates) {
    auto trace = read_wav_trace(path);
    if (!trace) continue;
    traces.total_ms = checked_add(traces.total_ms, trace->duration_ms).value_or(std::numeric_limits<Millis>::max());
    traces.latest_modified = max_of(traces.latest_modified, trace->modified_ms);
  }
  return traces;
}

// A live finish outranks the other traces. Otherwise the audio's last write counts if it falls no
// more than `kAudioAfterSpeechAllowanceMs` after the last speech, and it cannot end the meeting
// before that speech. A later write gives way to the end of the speech, since a file can be
// touched long after the meeting.
std::optional<Millis> estimated_end(const AudioTraces& audio, const JournalTimes& journal,
                                    const std::optional<MillisSpan>& speech) {
  if (journal.live_finish) return journal.live_finish;
  if (!audio.latest_modified) return speech ? std::optional(speech->end) : std::nullopt;
  const Millis modified = *audio.latest_modified;
  if (!speech) return modified;
  auto after_speech = checked_sub(modified, speech->end);
  if (after_speech && *after_speech <= kAudioAfterSpeechAllowanceMs) return std::max(modified, speech->end);
  return speech->end;
}

std::optional<MeetingTimes> written_times(Millis start, Millis end) {
  auto start_text = calendar_time_text(start);
  auto end_text = calendar_time_text(end);
  if (!start_text || !end_text) return std::nullopt;
  return MeetingTimes{std::move(*start_text), std::move(*end_text)};
}

}  // namespace

// Beyond the limit, about 9.22e12 ms, the conversion to nanoseconds would overflow.
std::optional<std::string> calendar_time_text(std::int64_t millis) {
  if (millis > kClockLimitMs || millis < -kClockLimitMs) return std::nullopt;
  return core::format_utc_stamp(core::from_unix_millis(millis));
}

std::optional<std::int64_t> calendar_time_millis(std::string_view text) {
  auto parsed = core::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  // Floor rounds times before 1970 the same way as later ones: -0.5 ms becomes -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(parsed->time_since_epoch()).count();
}

// The lines need no order: the earliest start and the latest end are kept. A line without an end
// counts its start as the end, but one whose end is given and unusable adds no end. With a base,
// lines at 1000 to 4000 and at 6000 span base + 1000 to base + 6000.
std::optional<MillisSpan> speech_time_span(const std::vector<SpeechTime>& lines, std::optional<std::int64_t> base,
                                           std::int64_t now_ms) {
  std::optional<Millis> first;
  std::optional<Millis> last;
  for (const auto& line : lines) {
    if (auto start = speech_instant(line.timestamp, base, now_ms)) first = first ? std::min(*first, *start) : *start;
    auto end = line.end_timestamp ? speech_instant(line.end_timestamp, base, now_ms)
                                  : speech_instant(line.timestamp, base, now_ms);
    if (end) last = max_of(last, *end);
  }
  if (!first || !last) return std::nullopt;
  return MillisSpan{*first, *last};
}

// A recording date of 10:00:00 with 90,000 ms ends at 10:01:30. A missing or zero duration gives
// none, as the end would be unknown or equal to the start.
std::optional<MeetingTimes> imported_meeting_times(std::string_view recorded_at,
                                                   std::optional<std::uint64_t> duration_ms) {
  if (!duration_ms || *duration_ms == 0 || *duration_ms > static_cast<std::uint64_t>(kClockLimitMs)) return std::nullopt;
  auto start = calendar_time_millis(recorded_at);
  if (!start) return std::nullopt;
  auto end = checked_add(*start, static_cast<Millis>(*duration_ms));
  if (!end) return std::nullopt;
  return written_times(*start, *end);
}

std::optional<MeetingTimes> estimate_meeting_times(const std::filesystem::path& folder,
                                                   const storage::SessionMetadata& metadata, std::int64_t now_ms) {
  const JournalTimes journal = read_journal(folder);
  // When the import came last, no live times are estimated. At equal times the live finish wins.
  if (journal.import && (!journal.live_finish || *journal.live_finish < *journal.import)) return std::nullopt;

  std::optional<Millis> known_start;
  if (metadata.meeting && metadata.meeting->started_at) known_start = calendar_time_millis(*metadata.meeting->started_at);
  // A known start and a live finish settle both: the transcript and the audio are not read.
  if (known_start && journal.live_finish) {
    if (*known_start >= *journal.live_finish) return std::nullopt;
    return written_times(*known_start, *journal.live_finish);
  }
  const std::vector<SpeechTime> lines = read_speech_times(folder);
  // Without a known start this first pass can use absolute times only; offsets have no base yet.
  const auto speech = speech_time_span(lines, known_start, now_ms);
  // The audio's modification time alone is not enough to date a meeting.
  if (!known_start && !speech && !journal.live_finish) return std::nullopt;

  const AudioTraces audio = read_audio_traces(folder);
  const auto end = estimated_end(audio, journal, speech);
  if (!end) return std::nullopt;

  std::optional<Millis> duration;
  // The measured audio goes before the stored duration, whose upper bound keeps the cast from
  // wrapping.
  if (audio.total_ms > 0) {
    duration = audio.total_ms;
  } else if (metadata.duration_ms && *metadata.duration_ms > 0 &&
             *metadata.duration_ms <= static_cast<std::uint64_t>(std::numeric_limits<Millis>::max())) {
    duration = static_cast<Millis>(*metadata.duration_ms);
  }
  // The end less the duration gives a base for offsets the first pass left out. With an end of
  // 1,700,000,600,000 and a duration of 600,000 the start is 1,700,000,000,000, and a line at 5000
  // now falls at 1,700,000,005,000.
  const auto derived_start = duration ? checked_sub(*end, *duration) : std::nullopt;
  const auto base = known_start ? known_start : derived_start;
  const auto second_speech = speech_time_span(lines, base, now_ms);

  std::optional<Millis> start = known_start;
  // A known start is kept as it is. A derived one moves back when the transcript shows earlier
  // speech.
  if (!start && derived_start) {
    start = second_speech ? std::min(*derived_start, second_speech->start) : *derived_start;
  } else if (!start && second_speech) {
    start = second_speech->start;
  }
  if (!start || *start >= *end) return std::nullopt;
  return written_times(*start, *end);
}

}  // namespace quorvil::session_calendar
