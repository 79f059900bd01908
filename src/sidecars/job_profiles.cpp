#include "sidecars/job_profiles.h"

#include <array>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"

namespace quorvil::sidecars {
namespace {

// Whether an array form must carry every value of its record.
enum class TrailingValues { Required, MayBeMissing };

// The server may send a record as an array of its values in field order: such an array
// becomes the object with those keys. With Required every value must be there; otherwise
// missing trailing values are left out (they take their defaults).
template <class T>
core::Result<core::Json> record_as_object(const core::Json& value, TrailingValues trailing) {
  static constexpr auto spec = T::fields();
  if (!value.is_array()) return value;
  if (value.size() > spec.size() || (trailing == TrailingValues::Required && value.size() < spec.size())) {
    return std::unexpected(
        core::invalid_length(value.size(), fmt::format("struct {} with {} elements", spec.name, spec.size())));
  }
  core::Json object = core::Json::object();
  std::size_t index = 0;
  core::detail::for_each_field(spec, [&](const auto& field, auto) {
    if (index < value.size()) object[std::string(field.key)] = value[index];
    ++index;
  });
  return object;
}

}  // namespace

std::string_view job_kind_wire_name(ModelJobKind kind) {
  for (const auto& variant : json_variants(kind).variants) {
    if (variant.value == kind) return variant.name;
  }
  return {};
}

std::optional<ModelJobKind> job_kind_from_wire_name(std::string_view name) {
  for (const auto& variant : json_variants(ModelJobKind{}).variants) {
    if (variant.name == name) return variant.value;
  }
  return std::nullopt;
}

core::Result<JobProfileDocument> parse_job_profile_document(std::string_view text) {
  core::Json parsed = QV_TRY(core::parse_json_unique_keys(text));
  core::Json document = QV_TRY(record_as_object<JobProfileDocument>(parsed, TrailingValues::MayBeMissing));
  if (document.is_object()) {
    auto profiles = document.find("profiles");
    if (profiles != document.end() && profiles->is_object()) {
      for (auto& profile : *profiles) profile = QV_TRY(record_as_object<Profile>(profile, TrailingValues::Required));
    }
  }
  return core::read_json<JobProfileDocument>(document);
}

core::Json to_json_job_profile(const ResolvedJobProfile& resolved) { return core::to_json_value(resolved); }

std::string job_profile_json_text(const ResolvedJobProfile& resolved) {
  return core::to_compact_json(to_json_job_profile(resolved));
}

}  // namespace quorvil::sidecars
