/*
 * Writes a present message, even an empty one, as a bare JSON string, otherwise a tagged object.
 */
#include "model_jobs/model_job_command_error.h"

#include <nlohmann/json.hpp>

namespace quorvil::core {

Json JsonWrite<model_jobs::ModelJobCommandError>::write(const model_jobs::ModelJobCommandError& error) {
  if (error.message) return Json(*error.message);
  Json kind = Json::object();
  kind["kind"] = "profileLookupUnavailable";
  return kind;
}

}  // namespace quorvil::core
