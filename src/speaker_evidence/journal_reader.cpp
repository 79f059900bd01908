/*
 * Turns a clock journal into one JournalEvidence in a single forward pass, or into the first
 * FallbackReason met. read_clock_journal hands the first line to header, the others to line, and
 * closes with finish. A line is either a chunk, whose decoded spans wait in a queue, or a row
 * dispatched by its type; each handler checks its input against the state left by earlier rows
 * before it appends to the evidence. Order matters: header sets the compact mode, the profile
 * comes before gaps, scans and the stop row, and nothing may follow the footer.
 */
#include "speaker_evidence/journal_reader.h"

#include <deque>

#include "core/json_tree.h"
#include "observation/attempt_evidence_reading.h"
#include "observation/observation_reading.h"
#include "observation/journal_rows.h"
#include "speaker_evidence/clock_files.h"
#include "speaker_evidence/compact_chunk.h"
#include "speaker_evidence/journal_lines.h"

namespace quorvil::speaker_evidence {
namespace {

using attribution::FallbackReason;
using attribution::JournalEvidence;
using core::JsonNode;
using Outcome = std::expected<void, FallbackReason>;

// These two uncertainty tokens leave the quality of a span's intervals alone; any other valid
// token makes span() set it to 3.
constexpr std::string_view kFactsLimitToken = "source-facts-resource-limit";
constexpr std::string_view kCallbackToken = "callback-clock-uncalibrated";

std::unexpected<FallbackReason> fail(FallbackReason reason) { return std::unexpected(reason); }

// Maps the reason text of the line reader to a FallbackReason; a text without a matching name
// counts as InvalidJournal.
FallbackReason line_reason(std::string_view text) {
  return attribution::fallback_reason_named(text).value_or(FallbackReason::InvalidJournal);
}

// Compares against the room left below the maximum, so the test itself cannot wrap. On false the
// total is unchanged.
bool checked_add(std::uint64_t& total, std::uint64_t more) {
  if (more > ~std::uint64_t{0} - total) return false;
  total += more;
  return true;
}

// A span's share of the compact totals' memory estimate.
std::optional<std::uint64_t> span_memory_estimate(const DecodedSpan& span) {
  // With facts of two windows and one token of 10 bytes the estimate is 416 + 224 + 58 + 64 = 762.
  std::uint64_t estimate = span.facts ? 416 : 384;
  if (span.facts) {
    // Dividing the remaining room by 112 first keeps the multiplication below from wrapping.
    if (span.facts->windows.size() > (~std::uint64_t{0} - estimate) / 112) return std::nullopt;
    estimate += 112 * span.facts->windows.size();
  }
  for (const auto& token : span.uncertainty) {
    if (!checked_add(estimate, 48) || !checked_add(estimate, token.size())) return std::nullopt;
  }
  if (!checked_add(estimate, 64)) return std::nullopt;
  return estimate;
}

// The chunk text of a compact row as the clock's worker writes it, {"sourceChunk":"<base64>"}
// with nothing but white space after it, read without building its JSON; none for any other
// line, which the general reading decides.
std::optional<std::string_view> plain_compact_row(std::string_view line) {
  static constexpr std::string_view kOpening = "{\"sourceChunk\":\"";
  if (!line.starts_with(kOpening)) return std::nullopt;
  const std::size_t begin = kOpening.size();
  std::size_t at = begin;
  // Only the alphabet is checked here, not the place of '=' or the length. An escape in the text
  // stops the loop at its backslash, which sends the line to the general JSON reading.
  while (at < line.size()) {
    const char c = line[at];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')) {
      break;
    }
    ++at;
  }
  if (line.substr(at, 2) != "\"}") return std::nullopt;
  for (char c : line.substr(at + 2)) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  // The view points into the caller's line and must be used while that line lives; line() decodes
  // it at once.
  return line.substr(begin, at - begin);
}

// The state of one pass over one journal. After a failed call the evidence may be half filled, so
// the object is to be dropped, not fed further lines.
class JournalReading {
 public:
  JournalReading(const storage::RecordedCapture& capture, const storage::ArchiveIdentity& archive)
      : m_capture(capture), m_archive(archive) {}

  Outcome header(std::string_view line);
  // One line after the header, with the compact spans it unpacks.
  Outcome line(std::string_view line);
  std::expected<JournalEvidence, FallbackReason> finish(std::string digest);

 private:
  Outcome counted();
  Outcome row(const JsonNode& node);
  Outcome compact(std::string_view chunk);
  Outcome span(DecodedSpan span, bool compact_span);
  Outcome observation(observation::ObservationRecord record);
  Outcome scan(observation::ScanObservation scan);
  Outcome footer(const observation::FooterRow& footer);

  // Both are references, so the capture and the archive must outlive the reading.
  const storage::RecordedCapture& m_capture;
  const storage::ArchiveIdentity& m_archive;
  JournalEvidence m_evidence;
  // True for schema versions 2 and 3. It picks the item limit and decides whether spans must come
  // from chunks or from rows of their own.
  bool m_compact = false;
  // The first frame no span has covered yet. Each span must start here, and the footer needs it to
  // equal the archive's frame count.
  std::uint64_t m_cursor = 0;
  bool m_stopped = false;
  bool m_clean = false;
  bool m_footer = false;
  // Set by the one span that carries the facts limit token and never cleared; from then on no span
  // may bring facts.
  bool m_facts_limit = false;
  bool m_profile = false;
  // Spans decoded from the current chunk, in order. It is empty again whenever line() succeeds.
  std::deque<DecodedSpan> m_queue;
  // Rows after the header plus the spans unpacked from chunks. Each scan also stores the value as
  // its position in the journal.
  std::uint64_t m_items = 0;
  // This and the estimate below run over the whole journal, not per chunk.
  std::uint64_t m_unpacked = 0;
  std::uint64_t m_estimate = 0;
};

Outcome JournalReading::header(std::string_view line) {
  auto node = core::parse_json_tree(line);
  if (!node || node->kind != JsonNode::Kind::Object) return fail(FallbackReason::InvalidJournal);
  // Slots in the order of the keys below, pointing into the parsed tree. An empty slot means a
  // missing key, a filled one met again means a duplicate; keys outside the list are passed over.
  const JsonNode* found[6] = {};
  static constexpr std::array<std::string_view, 6> keys = {"schemaVersion", "capture",  "sampleRate",
                                                           "channels",      "tickUnit", "clockCalibration"};
  for (const auto& [key, value] : node->members) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (key != keys[i]) continue;
      if (found[i]) return fail(FallbackReason::InvalidJournal);
      found[i] = &value;
    }
  }
  for (const auto* value : found) {
    if (!value) return fail(FallbackReason::InvalidJournal);
  }
  using Kind = JsonNode::Kind;
  auto capture = observation::read_buffered_capture_identity(*found[1]);
  // Wrong types and values too large for their field make the journal invalid. Well-formed values
  // that differ from the expected run are an identity mismatch further down: a sampleRate of
  // "48000" as text fails here, 44100 against an archive of 48000 fails there.
  if (found[0]->kind != Kind::Unsigned || found[0]->unsigned_value > 0xff || !capture ||
      found[2]->kind != Kind::Unsigned || found[2]->unsigned_value > 0xffffffffu || found[3]->kind != Kind::Unsigned ||
      found[3]->unsigned_value > 0xffff || found[4]->kind != Kind::String || found[5]->kind != Kind::String) {
    return fail(FallbackReason::InvalidJournal);
  }
  const auto version = found[0]->unsigned_value;
  if (version < 1 || version > 3 || !capture_identities_equal(*capture, m_capture) ||
      found[2]->unsigned_value != m_archive.sample_rate || found[3]->unsigned_value != m_archive.channels ||
      found[4]->text != kTickUnit || found[5]->text != kUncalibrated) {
    return fail(FallbackReason::IdentityMismatch);
  }
  m_evidence.schema_version = static_cast<std::uint8_t>(version);
  m_compact = version >= 2;
  return {};
}

// The item that reaches the limit already fails, so a plain journal may hold at most 249999 items.
Outcome JournalReading::counted() {
  ++m_items;
  const std::uint64_t limit = m_compact ? kCompactJournalItemLimit : kPlainJournalItemLimit;
  if (m_items >= limit) return fail(FallbackReason::JournalLimit);
  return {};
}

Outcome JournalReading::line(std::string_view text) {
  if (m_footer) return fail(FallbackReason::InvalidJournal);
  // The quick path and the general one lead to the same compact(); a chunk row in another spelling
  // still arrives there through row().
  if (auto chunk = plain_compact_row(text)) {
    if (auto handled = compact(*chunk); !handled) return handled;
  } else {
    auto node = core::parse_json_tree(text);
    if (!node) return fail(FallbackReason::InvalidJournal);
    if (auto handled = row(*node); !handled) return handled;
  }
  // Counted after the row is handled, so a scan records the number of items before it. A chunk of
  // three spans adds four items: itself and each span.
  if (auto limit = counted(); !limit) return limit;
  // Draining the queue before returning keeps the spans in journal order, ahead of whatever the
  // next line brings.
  while (!m_queue.empty()) {
    DecodedSpan next = std::move(m_queue.front());
    m_queue.pop_front();
    if (auto handled = span(std::move(next), true); !handled) return handled;
    if (auto limit = counted(); !limit) return limit;
  }
  return {};
}

Outcome JournalReading::row(const JsonNode& node) {
  auto read = observation::read_journal_row(node);
  if (!read) return fail(FallbackReason::InvalidJournal);
  return std::visit(
      [&](auto& row) -> Outcome {
        using Row = std::decay_t<decltype(row)>;
        if constexpr (std::is_same_v<Row, observation::CompactChunkRow>) {
          return compact(row.chunk);
        } else if constexpr (std::is_same_v<Row, observation::TeamsSample>) {
          // A sample has no result of its own and repeats that of the latest scan, so one must
          // exist already. It then passes through scan() like a full one, which means a repeated
          // unavailable result adds a further gap.
          if (!m_compact || m_stopped || m_evidence.scans.empty()) return fail(FallbackReason::InvalidJournal);
          return scan({row.worker_generation, row.epoch, row.start, row.end, m_evidence.scans.back().result});
        } else if constexpr (std::is_same_v<Row, observation::ArchiveSpanRow>) {
          return span({row.first_frame, row.frames, std::move(row.uncertainty), std::move(row.facts), row.microphone,
                       row.loopback},
                      false);
        } else if constexpr (std::is_same_v<Row, observation::ObservationRecord>) {
          return observation(std::move(row));
        } else if constexpr (std::is_same_v<Row, observation::StoppedRecord>) {
          // The stop row may come once and only after a profile. Later observations and samples
          // are refused, while spans may still follow.
          if (m_stopped || !m_profile) return fail(FallbackReason::InvalidJournal);
          m_stopped = true;
          m_clean = row.clean;
          return {};
        } else {
          return footer(row);
        }
      },
      *read);
}

// Only decodes and queues; the spans are checked by span() when line() drains the queue. Both
// totals may reach their limits exactly but not pass them.
Outcome JournalReading::compact(std::string_view chunk) {
  if (!m_compact) return fail(FallbackReason::InvalidJournal);
  auto spans = decode_compact_chunk(chunk, m_archive.sample_rate);
  if (!spans) return fail(FallbackReason::InvalidJournal);
  if (!checked_add(m_unpacked, spans->size()) || m_unpacked > kCompactSpanLimit) {
    return fail(FallbackReason::JournalLimit);
  }
  for (auto& decoded : *spans) {
    auto estimate = span_memory_estimate(decoded);
    if (!estimate || !checked_add(m_estimate, *estimate) || m_estimate > kCompactEstimateLimit) {
      return fail(FallbackReason::JournalLimit);
    }
    m_queue.push_back(std::move(decoded));
  }
  return {};
}

// Accepts a span only from the source that fits the schema version: chunks in compact journals,
// single rows in plain ones.
Outcome JournalReading::span(DecodedSpan span, bool compact_span) {
  if (compact_span != m_compact) return fail(FallbackReason::InvalidJournal);
  // Starting exactly at the cursor rules out gaps, overlaps and spans out of order.
  if (span.first_frame != m_cursor || span.frames == 0 || span.uncertainty.size() > 16) {
    return fail(FallbackReason::InvalidJournal);
  }
  bool limit_token = false;
  bool other_token = false;
  for (const auto& token : span.uncertainty) {
    if (!observation::is_valid_label_text(token, 64)) return fail(FallbackReason::InvalidJournal);
    if (token == kFactsLimitToken) limit_token = true;
    if (token != kFactsLimitToken && token != kCallbackToken) other_token = true;
  }
  // The subtraction comes first so that the sum cannot wrap. With 1000 archive frames, a span of
  // 50 at frame 960 would end at 1010 and is a mismatch.
  if (span.frames > ~std::uint64_t{0} - span.first_frame || span.first_frame + span.frames > m_archive.frames) {
    return fail(FallbackReason::ArchiveMismatch);
  }
  // Stands in for the facts of the span with the limit token and of every later one, so these
  // entries read as unavailable rather than absent.
  const JournalSourceFacts placeholder{1, m_archive.sample_rate / 50, false, true, "journal_resource_limit", {}};
  if (limit_token) {
    // A second limit token, or facts beside the token, contradicts the rule that facts end at the
    // first one.
    if (m_facts_limit || span.facts) return fail(FallbackReason::InvalidJournal);
    m_facts_limit = true;
    span.facts = placeholder;
  } else if (m_facts_limit) {
    if (span.facts) return fail(FallbackReason::InvalidJournal);
    span.facts = placeholder;
  } else if (span.facts && !validate_source_facts(*span.facts, span.frames, m_archive.sample_rate)) {
    return fail(FallbackReason::InvalidJournal);
  }
  // Either interval may be absent; one that is present needs a nonzero epoch and a start strictly
  // before its end.
  for (auto* interval : {&span.microphone, &span.loopback}) {
    if (!*interval) continue;
    if ((*interval)->epoch == 0 || (*interval)->start >= (*interval)->end) return fail(FallbackReason::InvalidJournal);
    if (other_token) (*interval)->quality = 3;
  }
  m_cursor = span.first_frame + span.frames;
  // The three lists grow together, so the same index in spans, facts and uncertainty describes the
  // same span.
  m_evidence.spans.push_back({span.first_frame, span.frames, span.microphone, span.loopback});
  m_evidence.facts.push_back(std::move(span.facts));
  m_evidence.uncertainty.push_back(std::move(span.uncertainty));
  return {};
}

Outcome JournalReading::observation(observation::ObservationRecord record) {
  if (m_stopped) return fail(FallbackReason::InvalidJournal);
  if (auto* profile = std::get_if<observation::ProfileObservation>(&record)) {
    // One profile per journal, before any scan, and it must not claim to be qualified.
    if (m_profile || !m_evidence.scans.empty() || profile->qualified ||
        !observation::is_valid_label_text(profile->adapter, 128) ||
        !observation::is_valid_label_text(profile->selector_locale, 128) ||
        (profile->codec_path && !observation::is_valid_label_text(*profile->codec_path, 128))) {
      return fail(FallbackReason::InvalidJournal);
    }
    m_profile = true;
    m_evidence.profile = std::move(*profile);
    return {};
  }
  if (auto* gap = std::get_if<observation::GapObservation>(&record)) {
    if (!m_profile) return fail(FallbackReason::InvalidJournal);
    // A gap without a time cannot be placed, which makes the observer incomplete rather than the
    // journal invalid. One with a time is kept as an interval of zero length.
    if (!gap->at) return fail(FallbackReason::IncompleteObserver);
    m_evidence.gaps.push_back({*gap->at, *gap->at});
    return {};
  }
  return scan(std::move(std::get<observation::ScanObservation>(record)));
}

Outcome JournalReading::scan(observation::ScanObservation scan) {
  if (scan.start > scan.end || scan.epoch == 0 || scan.worker_generation == 0 || !m_profile ||
      !observation::validate_scan_result(scan.result)) {
    return fail(FallbackReason::InvalidJournal);
  }
  if (!m_evidence.scans.empty()) {
    const auto& previous = m_evidence.scans.back();
    // The worker generation may stay or rise, and scans may touch but not overlap: after one that
    // ends at 200 the next may start at 200, not at 199.
    if (scan.worker_generation < previous.worker_generation || scan.start < previous.end) {
      return fail(FallbackReason::InvalidJournal);
    }
  }
  const bool unavailable = std::holds_alternative<observation::UnavailableScan>(scan.result);
  if (unavailable) {
    m_evidence.gaps.push_back({scan.start, scan.end});
    ++m_evidence.unavailable_scans;
  } else {
    ++m_evidence.complete_scans;
  }
  // Unavailable scans are kept here as well as in the gaps, so a following sample can repeat them.
  m_evidence.scans.push_back({std::move(scan.result), m_items, scan.epoch, scan.start, scan.end, scan.worker_generation});
  return {};
}

// The order of the checks decides which reason is reported: first the archive, then the clock,
// then the observer.
Outcome JournalReading::footer(const observation::FooterRow& footer) {
  if (!archive_identities_equal(footer.seal, m_archive) || m_cursor != m_archive.frames) {
    return fail(FallbackReason::ArchiveMismatch);
  }
  if (!footer.metadata_complete || footer.automatic_eligible) return fail(FallbackReason::IncompleteClock);
  if (!footer.observations.attached) return fail(FallbackReason::MissingObserver);
  // The journal's own stop row and the footer's statements must agree that the observer ended
  // cleanly with all records written.
  if (!m_stopped || !m_clean || !footer.observations.producer_stopped || !footer.observations.records_complete ||
      footer.observations.clock_calibration != kUncalibrated) {
    return fail(FallbackReason::IncompleteObserver);
  }
  m_footer = true;
  return {};
}

// Moves the evidence out, so it can be called once. A journal that ended without a footer is an
// incomplete clock.
std::expected<JournalEvidence, FallbackReason> JournalReading::finish(std::string digest) {
  if (!m_footer) return fail(FallbackReason::IncompleteClock);
  if (!m_profile) return fail(FallbackReason::MissingObserver);
  m_evidence.journal_sha256 = std::move(digest);
  return std::move(m_evidence);
}

}  // namespace

std::expected<JournalEvidence, FallbackReason> read_clock_journal(const std::filesystem::path& path,
                                                                 const storage::RecordedCapture& capture,
                                                                 const storage::ArchiveIdentity& archive) {
  auto file = BufferedJournal::open(path);
  if (!file) return fail(line_reason(file.error()));
  // Digest and byte count are shared by all lines, the header included, so the size limit applies
  // to the whole file.
  core::Sha256 digest;
  std::uint64_t bytes = 0;
  JournalReading reading(capture, archive);
  auto first = read_journal_line(*file, digest, bytes);
  if (!first) return fail(line_reason(first.error()));
  // An empty file has no header and is invalid.
  if (!*first) return fail(FallbackReason::InvalidJournal);
  if (auto header = reading.header(**first); !header) return std::unexpected(header.error());
  while (true) {
    auto next = read_journal_line(*file, digest, bytes);
    if (!next) return fail(line_reason(next.error()));
    if (!*next) break;
    if (auto handled = reading.line(**next); !handled) return std::unexpected(handled.error());
  }
  // Reached only at the end of the file, so the digest covers every byte.
  return reading.finish(digest.hex());
}

}  // namespace quorvil::speaker_evidence
