/*
 * Writes identities, assignments and evidence bindings as JSON text straight into a string, token
 * by token; only the AppBuild writer at the end makes a Json value instead. The write functions
 * fix the members and their order, while JsonTokenWriter places commas, line breaks and
 * indentation from a stack of counts, one for each open container. A key must be followed by
 * exactly one value, and an array value preceded by element(), because the value methods add no
 * separators themselves. Key and enumeration texts must stay those the reader accepts, or a
 * written file cannot be read back.
 */
#include "storage/speaker_assignment_writing.h"

#include <nlohmann/json.hpp>

#include "core/json_string_bytes.h"
#include "core/json_write.h"
#include "core/record.h"
#include "core/text.h"

namespace quorvil::storage {
namespace {

// The texts must match kPlatforms in the reader, as those of the next three functions must match
// their tables there. The return after the switch is reached only by a number outside the listed
// enumerators.
std::string_view platform_text(AppPlatform platform) {
  switch (platform) {
    case AppPlatform::Windows: return "windows";
    case AppPlatform::Macos: return "macos";
    case AppPlatform::Linux: return "linux";
  }
  return "macos";
}

std::string_view layout_text(TeamsLayout layout) {
  switch (layout) {
    case TeamsLayout::Gallery: return "gallery";
    case TeamsLayout::Compact: return "compact";
    case TeamsLayout::Roster: return "roster";
  }
  return "gallery";
}

std::string_view source_text(CaptureSource source) {
  switch (source) {
    case CaptureSource::System: return "system";
    case CaptureSource::Microphone: return "microphone";
    case CaptureSource::Mix: return "mix";
  }
  return "system";
}

std::string_view clock_path_text(ClockPath path) {
  switch (path) {
    case ClockPath::Callback: return "callback";
    case ClockPath::Resampled: return "resampled";
    case ClockPath::Mixed: return "mixed";
    case ClockPath::Unavailable: return "unavailable";
  }
  return "unavailable";
}

// The tag goes first, though the reader finds it anywhere in an object. Mac and Linux fields
// without a value are written as null rather than left out, and the reader takes both as none; an
// unavailable build is just {"kind":"unavailable"}.
void write_build(JsonTokenWriter& w, const AppBuild& build) {
  w.open_object();
  w.key("kind");
  switch (build.kind) {
    case AppBuild::Kind::WindowsFileVersion:
      w.string("windows_file_version");
      w.key("version");
      w.open_array();
      for (const auto part : build.version) {
        w.element();
        w.unsigned_integer(part);
      }
      w.close_array();
      break;
    case AppBuild::Kind::MacBundleVersion:
      w.string("mac_bundle_version");
      w.key("short_version");
      w.optional_string(build.short_version);
      w.key("bundle_version");
      w.optional_string(build.bundle_version);
      break;
    case AppBuild::Kind::Unavailable: w.string("unavailable"); break;
    case AppBuild::Kind::LinuxReaderVersion:
      w.string("linux_reader_version");
      w.key("name");
      w.optional_string(build.reader_name);
      w.key("version");
      w.optional_string(build.reader_version);
      break;
  }
  w.close_object();
}

void write_compatibility(JsonTokenWriter& w, const CompatibilityKey& key) {
  w.open_object();
  w.key("platform");
  w.string(platform_text(key.platform));
  w.key("build");
  write_build(w, key.build);
  w.key("adapter");
  w.string(key.adapter);
  w.key("layout");
  w.string(layout_text(key.layout));
  w.key("selectorLocale");
  w.string(key.selector_locale);
  w.key("captureSource");
  w.string(source_text(key.capture_source));
  w.key("codecPath");
  w.string(key.codec_path);
  w.key("clockPaths");
  w.open_array();
  // With no paths the loop writes nothing and the result is [], which the reader accepts as an
  // empty list.
  for (const auto path : key.clock_paths) {
    w.element();
    w.string(clock_path_text(path));
  }
  w.close_array();
  w.close_object();
}

void write_supports(JsonTokenWriter& w, const std::vector<SupportingWord>& supports) {
  w.open_array();
  for (const auto& support : supports) {
    w.element();
    w.open_object();
    w.key("wordOrdinal");
    w.unsigned_integer(support.word_ordinal);
    w.key("observationOrdinals");
    w.open_array();
    for (const auto ordinal : support.observation_ordinals) {
      w.element();
      w.unsigned_integer(ordinal);
    }
    w.close_array();
    w.close_object();
  }
  w.close_array();
}

void write_automatic_assignment(JsonTokenWriter& w, const AutomaticAssignment& assignment) {
  w.open_object();
  w.key("identity");
  write_speaker_identity(w, assignment.identity);
  w.key("name");
  w.string(assignment.name);
  w.key("policyId");
  w.string(assignment.policy_id);
  w.key("policyDigest");
  w.string(assignment.policy_digest);
  w.key("compatibility");
  write_compatibility(w, assignment.compatibility);
  w.key("supports");
  write_supports(w, assignment.supports);
  w.key("basis");
  // The enumerator's number is the index into the name table, so the table must follow the
  // enumerators' order and cover them all.
  w.string(core::variant_names<AssignmentBasis>()[static_cast<std::size_t>(assignment.basis)]);
  // Left out when there is none; the reader treats this key as optional.
  if (assignment.vision_journal_sha256) {
    w.key("visionJournalSha256");
    w.string(*assignment.vision_journal_sha256);
  }
  w.close_object();
}

}  // namespace

// Separates this member from the one before, then writes the name and colon. The name does not get
// the UTF-8 check that string() makes; the names passed in this file are literals.
void JsonTokenWriter::key(std::string_view name) {
  next();
  core::append_json_string(m_out, name);
  m_out += m_indented ? ": " : ":";
}

// Text that is not UTF-8 (a name typed through a broken input) is written with U+FFFD in
// place of each bad sequence, so the file stays readable.
void JsonTokenWriter::string(std::string_view text) {
  if (core::is_valid_utf8(text)) {
    core::append_json_string(m_out, text);
  } else {
    core::append_json_string(m_out, core::sanitize_utf8(text));
  }
}

void JsonTokenWriter::optional_string(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    m_out += "null";
  }
}

// The new count of 0 tells next() that the first entry takes no comma. Every open needs its close,
// or later entries are counted and indented at the wrong depth.
void JsonTokenWriter::open(char bracket) {
  m_out.push_back(bracket);
  m_counts.push_back(0);
}

void JsonTokenWriter::close(char bracket) {
  const bool filled = m_counts.back() > 0;
  // The count is popped before the line break so that the bracket is indented like the line that
  // opened the container. An empty container gets no break and stays {} or [] in the indented
  // layout too.
  m_counts.pop_back();
  if (filled) line_break();
  m_out.push_back(bracket);
}

void JsonTokenWriter::next() {
  // The old count decides on the comma and is then raised: in a three-entry array the counts seen
  // are 0, 1 and 2, giving two commas. A container must be open, since back() on an empty stack is
  // undefined.
  if (m_counts.back()++ > 0) m_out.push_back(',');
  line_break();
}

void JsonTokenWriter::line_break() {
  if (!m_indented) return;
  m_out.push_back('\n');
  // Two spaces per open container: an entry at depth 2 gets four, and the outermost closing
  // bracket, written with the stack already empty, gets none.
  m_out.append(2 * m_counts.size(), ' ');
}

void write_speaker_identity(JsonTokenWriter& w, const SpeakerIdentity& identity) {
  w.open_object();
  w.key("attemptId");
  w.string(identity.attempt_id);
  w.key("providerSpeakerId");
  w.string(identity.provider_speaker_id);
  w.close_object();
}

void write_speaker_assignment(JsonTokenWriter& w, const SpeakerAssignment& assignment) {
  w.open_object();
  w.key("identity");
  write_speaker_identity(w, assignment.identity);
  w.key("decision");
  w.open_object();
  w.key("kind");
  switch (assignment.kind) {
    // A name held by an unknown decision is not written, and same_assignment ignores it as well,
    // so dropping it does not make the lists differ.
    case DecisionKind::Unknown: w.string("unknown"); break;
    case DecisionKind::Manual:
      w.string("manual");
      w.key("name");
      w.string(assignment.name);
      break;
    case DecisionKind::Automatic:
      w.string("automatic");
      w.key("name");
      w.string(assignment.name);
      // An automatic decision read from the file or made by the engine has its provenance.
      if (assignment.provenance) {
        w.key("provenance");
        w.open_object();
        w.key("binding");
        // The binding and assignment are stored, but evidence_verified is not, so verification
        // does not survive a save and load.
        write_evidence_binding(w, assignment.provenance->binding);
        w.key("assignment");
        write_automatic_assignment(w, assignment.provenance->assignment);
        w.close_object();
      }
      break;
  }
  w.close_object();
  w.close_object();
}

// Compact layout gives a single line, for example {"attemptId":"a1","providerSpeakerId":"s0"};
// with the member order fixed, equal identities give equal text.
std::string serialize_speaker_identity(const SpeakerIdentity& identity) {
  std::string out;
  JsonTokenWriter writer(out, JsonLayout::Compact);
  write_speaker_identity(writer, identity);
  return out;
}

void write_evidence_binding(JsonTokenWriter& w, const EvidenceBinding& b) {
  w.open_object();
  w.key("attemptId");
  w.string(b.attempt_id);
  w.key("accountId");
  w.signed_integer(b.account_id);
  w.key("sessionId");
  w.string(b.session_id);
  w.key("captureRunId");
  w.string(b.capture_run_id);
  w.key("recordingGeneration");
  w.unsigned_integer(b.recording_generation);
  w.key("sampleRate");
  w.unsigned_integer(b.sample_rate);
  w.key("channels");
  w.unsigned_integer(b.channels);
  w.key("frames");
  w.unsigned_integer(b.frames);
  w.key("pcmSha256");
  w.string(b.pcm_sha256);
  w.key("journalSha256");
  w.string(b.journal_sha256);
  w.key("wordsSha256");
  w.string(b.words_sha256);
  w.close_object();
}

}  // namespace quorvil::storage

namespace quorvil::core {

// The Json value counterpart of write_build. Both must carry the same keys for each kind, so a
// field added to one belongs in the other and in read_build; an unavailable build again holds its
// kind alone.
Json JsonWrite<storage::AppBuild>::write(const storage::AppBuild& build) {
  Json out = Json::object();
  out["kind"] = to_json_value(build.kind);
  if (build.kind == storage::AppBuild::Kind::MacBundleVersion) {
    out["short_version"] = to_json_value(build.short_version);
    out["bundle_version"] = to_json_value(build.bundle_version);
  } else if (build.kind == storage::AppBuild::Kind::WindowsFileVersion) {
    out["version"] = to_json_value(build.version);
  } else if (build.kind == storage::AppBuild::Kind::LinuxReaderVersion) {
    out["name"] = to_json_value(build.reader_name);
    out["version"] = to_json_value(build.reader_version);
  }
  return out;
}

}  // namespace quorvil::core
