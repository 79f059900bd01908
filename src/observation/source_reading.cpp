#include "observation/source_reading.h"

#include "observation/attempt_evidence_reading.h"

#include <span>
#include <string_view>

namespace quorvil::observation {
namespace {

using core::JsonNode;
using Kind = JsonNode::Kind;
using Fields = std::vector<const JsonNode*>;

constexpr std::uint64_t kU8 = 0xff;
constexpr std::uint64_t kU32 = 0xffffffffu;
constexpr std::uint64_t kU64 = ~std::uint64_t{0};

bool absent(const JsonNode* node) { return !node || node->kind == Kind::Null; }

// The values of a record by its keys: from an object (each key once, no other key, the first
// `required` keys present) or from an array holding every value in order.
std::optional<Fields> fields_of(const JsonNode& node, std::span<const std::string_view> keys, std::size_t required) {
  Fields out(keys.size(), nullptr);
  if (node.kind == Kind::Array) {
    if (node.elements.size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = &node.elements[i];
    for (std::size_t i = 0; i < required; ++i) {
      if (out[i]->kind == Kind::Null) return std::nullopt;
    }
    return out;
  }
  if (node.kind != Kind::Object) return std::nullopt;
  for (const auto& [key, value] : node.members) {
    std::size_t at = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) at = i;
    }
    if (at == keys.size() || out[at]) return std::nullopt;
    out[at] = &value;
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (!out[i]) return std::nullopt;
  }
  return out;
}

std::optional<std::uint64_t> unsigned_of(const JsonNode* node, std::uint64_t max) {
  if (!node || node->kind != Kind::Unsigned || node->unsigned_value > max) return std::nullopt;
  return node->unsigned_value;
}

std::optional<double> number_of(const JsonNode* node) {
  if (!node) return std::nullopt;
  if (node->kind == Kind::Float) return node->floating;
  if (node->kind == Kind::Unsigned) return static_cast<double>(node->unsigned_value);
  if (node->kind == Kind::Integer) return static_cast<double>(node->integer);
  return std::nullopt;
}

std::optional<bool> bool_of(const JsonNode* node) {
  if (!node || node->kind != Kind::Boolean) return std::nullopt;
  return node->boolean;
}

std::optional<std::string> string_of(const JsonNode* node) {
  if (!node || node->kind != Kind::String) return std::nullopt;
  return node->text;
}

// An enumeration value: its word, or an object whose one key is the word and whose value is
// null.
std::optional<std::size_t> word_of(const JsonNode* node, std::span<const std::string_view> names) {
  if (!node) return std::nullopt;
  const std::string* word = nullptr;
  if (node->kind == Kind::String) {
    word = &node->text;
  } else if (node->kind == Kind::Object && node->members.size() == 1 && node->members[0].second.kind == Kind::Null) {
    word = &node->members[0].first;
  }
  if (!word) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *word) return i;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> kQualities = {"callback_uncalibrated", "resampled_uncalibrated",
                                                        "mixed_epochs", "unavailable"};
constexpr std::array<std::string_view, 2> kFactsReasons = {"measurement_limit", "journal_resource_limit"};
constexpr std::array<std::string_view, 5> kInputKinds = {"disabled", "missing", "measured", "power", "unavailable"};

std::optional<FactsInput> input_values(FactsInput::Kind kind, const JsonNode& rest) {
  FactsInput out;
  out.kind = kind;
  if (kind == FactsInput::Kind::Disabled || kind == FactsInput::Kind::Missing) return out;
  if (kind == FactsInput::Kind::Measured) {
    static constexpr std::array<std::string_view, 1> keys = {"raw"};
    auto f = fields_of(rest, keys, 1);
    auto raw = f ? read_signal(*(*f)[0]) : std::nullopt;
    if (!raw) return std::nullopt;
    out.raw = *raw;
    return out;
  }
  if (kind == FactsInput::Kind::Power) {
    static constexpr std::array<std::string_view, 2> keys = {"samples", "power"};
    auto f = fields_of(rest, keys, 2);
    if (!f) return std::nullopt;
    auto samples = unsigned_of((*f)[0], kU32);
    auto power = number_of((*f)[1]);
    if (!samples || !power) return std::nullopt;
    out.samples = static_cast<std::uint32_t>(*samples);
    out.power = *power;
    return out;
  }
  static constexpr std::array<std::string_view, 1> keys = {"samples"};
  auto f = fields_of(rest, keys, 1);
  auto samples = f ? unsigned_of((*f)[0], kU32) : std::nullopt;
  if (!samples) return std::nullopt;
  out.samples = static_cast<std::uint32_t>(*samples);
  return out;
}

}  // namespace

const JsonNode* single_member(const JsonNode& node, std::string_view key) {
  if (node.kind == Kind::Object && node.members.size() == 1 && node.members[0].first == key) {
    return &node.members[0].second;
  }
  return nullptr;
}

std::optional<ClockInterval> read_source_interval(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> keys = {"epoch", "quality", "start", "end"};
  auto f = fields_of(node, keys, 4);
  if (!f) return std::nullopt;
  auto epoch = unsigned_of((*f)[0], kU64);
  auto quality = word_of((*f)[1], kQualities);
  auto start = unsigned_of((*f)[2], kU64);
  auto end = unsigned_of((*f)[3], kU64);
  if (!epoch || !quality || !start || !end) return std::nullopt;
  return ClockInterval{*epoch, static_cast<std::uint8_t>(*quality), *start, *end};
}

std::optional<FactsSignal> read_signal(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> keys = {"samples", "nonzeroSamples", "sumSquares", "peakAbs"};
  auto f = fields_of(node, keys, 4);
  if (!f) return std::nullopt;
  auto samples = unsigned_of((*f)[0], kU32);
  auto nonzero = unsigned_of((*f)[1], kU32);
  auto sum = number_of((*f)[2]);
  auto peak = number_of((*f)[3]);
  if (!samples || !nonzero || !sum || !peak) return std::nullopt;
  return FactsSignal{static_cast<std::uint32_t>(*samples), static_cast<std::uint32_t>(*nonzero), *sum, *peak};
}

std::optional<FactsInput> read_input_facts(const JsonNode& node) {
  JsonNode rest;
  const JsonNode* kind = nullptr;
  if (node.kind == Kind::Array) {
    if (node.elements.empty()) return std::nullopt;
    kind = &node.elements[0];
    rest.kind = Kind::Array;
    rest.elements.assign(node.elements.begin() + 1, node.elements.end());
  } else if (node.kind == Kind::Object) {
    rest.kind = Kind::Object;
    for (const auto& member : node.members) {
      if (member.first != "kind") {
        rest.members.push_back(member);
      } else if (kind) {
        return std::nullopt;
      } else {
        kind = &member.second;
      }
    }
  }
  if (!kind) return std::nullopt;
  std::optional<std::size_t> index;
  if (kind->kind == Kind::String) {
    index = word_of(kind, kInputKinds);
  } else if (kind->kind == Kind::Unsigned && kind->unsigned_value < kInputKinds.size()) {
    index = static_cast<std::size_t>(kind->unsigned_value);
  }
  if (!index) return std::nullopt;
  return input_values(static_cast<FactsInput::Kind>(*index), rest);
}

std::optional<std::vector<FactsWindow>> read_source_windows(const JsonNode& node) {
  if (node.kind != Kind::Array) return std::nullopt;
  static constexpr std::array<std::string_view, 5> keys = {"firstFrame", "frames", "microphone", "loopback",
                                                           "microphoneAfterProcessing"};
  std::vector<FactsWindow> out;
  out.reserve(std::min<std::size_t>(node.elements.size(), 4096));
  for (const auto& element : node.elements) {
    auto f = fields_of(element, keys, 4);
    if (!f) return std::nullopt;
    auto first = unsigned_of((*f)[0], kU64);
    auto frames = unsigned_of((*f)[1], kU32);
    auto microphone = read_input_facts(*(*f)[2]);
    auto loopback = read_input_facts(*(*f)[3]);
    if (!first || !frames || !microphone || !loopback) return std::nullopt;
    FactsWindow window{*first, static_cast<std::uint32_t>(*frames), *microphone, *loopback, std::nullopt};
    if (!absent((*f)[4])) {
      window.microphone_after_processing = read_signal(*(*f)[4]);
      if (!window.microphone_after_processing) return std::nullopt;
    }
    out.push_back(std::move(window));
  }
  return out;
}

std::optional<JournalSourceFacts> read_source_facts(const JsonNode& node) {
  static constexpr std::array<std::string_view, 6> keys = {"version",     "windowFrames",      "aecActive",
                                                           "unavailable", "unavailableReason", "windows"};
  auto f = fields_of(node, keys, 4);
  if (!f || !(*f)[5]) return std::nullopt;
  auto version = unsigned_of((*f)[0], kU8);
  auto window_frames = unsigned_of((*f)[1], kU32);
  auto aec = bool_of((*f)[2]);
  auto unavailable = bool_of((*f)[3]);
  auto windows = read_source_windows(*(*f)[5]);
  if (!version || !window_frames || !aec || !unavailable || !windows) return std::nullopt;
  JournalSourceFacts out{static_cast<std::uint8_t>(*version), static_cast<std::uint32_t>(*window_frames), *aec,
                         *unavailable, std::nullopt, std::move(*windows)};
  if (!absent((*f)[4])) {
    auto reason = word_of((*f)[4], kFactsReasons);
    if (!reason) return std::nullopt;
    out.unavailable_reason = std::string(kFactsReasons[*reason]);
  }
  return out;
}

std::optional<StoppedRecord> read_stopped(const JsonNode& node) {
  static constexpr std::array<std::string_view, 1> keys = {"clean"};
  auto f = fields_of(node, keys, 1);
  auto clean = f ? bool_of((*f)[0]) : std::nullopt;
  if (!clean) return std::nullopt;
  return StoppedRecord{*clean};
}

std::optional<ObserverFooter> read_observer_footer(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> keys = {"attached", "producerStopped", "recordsComplete",
                                                           "clockCalibration"};
  auto f = fields_of(node, keys, 4);
  if (!f) return std::nullopt;
  auto attached = bool_of((*f)[0]);
  auto stopped = bool_of((*f)[1]);
  auto complete = bool_of((*f)[2]);
  auto calibration = string_of((*f)[3]);
  if (!attached || !stopped || !complete || !calibration) return std::nullopt;
  return ObserverFooter{*attached, *stopped, *complete, std::move(*calibration)};
}

std::optional<TeamsSample> read_teams_sample(const JsonNode& node) {
  if (node.kind != Kind::Array || node.elements.size() != 4) return std::nullopt;
  auto generation = unsigned_of(&node.elements[0], kU32);
  auto epoch = unsigned_of(&node.elements[1], kU64);
  auto start = unsigned_of(&node.elements[2], kU64);
  auto end = unsigned_of(&node.elements[3], kU64);
  if (!generation || !epoch || !start || !end) return std::nullopt;
  return TeamsSample{static_cast<std::uint32_t>(*generation), *epoch, *start, *end};
}

std::optional<PlainSpanRow> read_plain_span_row(const JsonNode& node) {
  static constexpr std::array<std::string_view, 6> keys = {"firstFrame", "frames",      "microphone",
                                                           "loopback",   "uncertainty", "sourceFacts"};
  auto f = fields_of(node, keys, 2);
  if (!f || !(*f)[4] || (*f)[4]->kind != Kind::Array) return std::nullopt;
  auto first = unsigned_of((*f)[0], kU64);
  auto frames = unsigned_of((*f)[1], kU64);
  if (!first || !frames) return std::nullopt;
  PlainSpanRow out{*first, *frames, std::nullopt, std::nullopt, {}, std::nullopt};
  for (auto [at, side] : {std::pair{2, &out.microphone}, std::pair{3, &out.loopback}}) {
    if (absent((*f)[at])) continue;
    *side = read_source_interval(*(*f)[at]);
    if (!*side) return std::nullopt;
  }
  for (const auto& token : (*f)[4]->elements) {
    if (token.kind != Kind::String) return std::nullopt;
    out.uncertainty.push_back(token.text);
  }
  if (!absent((*f)[5])) {
    out.facts = read_source_facts(*(*f)[5]);
    if (!out.facts) return std::nullopt;
  }
  return out;
}

std::optional<FooterRow> read_footer_row(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> keys = {"seal", "metadataComplete", "automaticEligible",
                                                           "teamsObservations"};
  auto f = fields_of(node, keys, 4);
  if (!f) return std::nullopt;
  auto seal = read_archive_identity(*(*f)[0]);
  if (!seal) return std::nullopt;
  auto complete = bool_of((*f)[1]);
  auto eligible = bool_of((*f)[2]);
  auto observations = read_observer_footer(*(*f)[3]);
  if (!complete || !eligible || !observations) return std::nullopt;
  return FooterRow{std::move(*seal), *complete, *eligible, std::move(*observations)};
}

}  // namespace quorvil::observation
