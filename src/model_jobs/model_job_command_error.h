// The failure of a command that runs a model job: a text for the person, or the job's profile
// lookup unavailable, which the front end words itself ({"kind":"profileLookupUnavailable"}).
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_write.h"

namespace quorvil::model_jobs {

struct ModelJobCommandError {
  std::optional<std::string> message;  // none: the profile lookup was unavailable
};

}  // namespace quorvil::model_jobs

namespace quorvil::core {
template <>
struct JsonWrite<model_jobs::ModelJobCommandError> {
  static Json write(const model_jobs::ModelJobCommandError& error);
};
}  // namespace quorvil::core
