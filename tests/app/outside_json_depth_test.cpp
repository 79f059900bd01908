// The program's readers of JSON from outside, one of each kind: a server's answer, a request to
// one of the program's local servers, the agent server's events, a speech service's frames, a
// calendar's pages and the settings file that a person or another program may write. A text
// nested a hundred thousand or a million deep is refused as any broken text is, and the process
// lives on to say so.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/agent_event.h"
#include "calendars/provider_pages.h"
#include "core/json_depth.h"
#include "core/net/http_client.h"
#include "core/net/http_server.h"
#include "live_transcription/provider_frames.h"
#include "settings/settings_file.h"
#include "support/deep_json.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace {

using testing::nested_arrays;
using testing::nested_objects;

std::string message_of(const core::Result<core::Json>& read) { return read ? "taken" : read.error().message; }

TEST(OutsideJsonDepth, EveryKindOfReaderRefusesADeepTextAsABrokenOne) {
  testing::TempDir dir;
  const std::string too_deep = core::json_too_deep_message();
  struct Reader {
    std::string name;
    std::function<std::string(const std::string&)> read;
    // What a deep text gets; empty: what the broken text "[" gets.
    std::string refusal;
  };
  const std::vector<Reader> readers = {
      {"a server's answer",
       [](const std::string& text) { return message_of(core::net::HttpResponse{200, {}, text}.json()); },
       "invalid JSON in the response (status 200): " + too_deep},
      {"a request to a local server",
       [](const std::string& text) {
         core::net::HttpServerRequest request;
         request.body = text;
         return message_of(request.json());
       },
       "invalid JSON in the request: " + too_deep},
      {"an agent server event",
       [](const std::string& text) {
         auto event = agent::convert_agent_event("s1", "message", text);
         return event ? std::string("an event") : std::string("none");
       },
       ""},
      {"an agent server's streamed text",
       [](const std::string& text) { return agent::message_part_delta_text("s1", text).value_or("none"); }, ""},
      {"a speech service frame",
       [](const std::string& text) {
         live_transcription::ProviderFrameDiagnostics diagnostics;
         auto action = live_transcription::process_provider_frame(diagnostics, text);
         return std::string(action.update ? "an update" : "none") + ", " +
                live_transcription::provider_frame_diagnostics_json(diagnostics);
       },
       ""},
      {"a calendar page",
       [](const std::string& text) {
         return std::string(calendars::read_google_page(text) ? "google page" : "none") + ", " +
                (calendars::read_outlook_page(text) ? "outlook page" : "none");
       },
       ""},
      {"the settings file",
       [&](const std::string& text) {
         testing::write_file(dir / "config.json", text);
         auto settings = settings::load_settings_from(dir / "config.json", false, {"en"});
         return std::string(settings == settings::load_settings_from(dir / "missing.json", false, {"en"})
                                ? "the defaults"
                                : "read");
       },
       ""},
  };
  for (const auto& reader : readers) {
    const std::string broken = reader.read("[");
    for (std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
      for (const std::string& text : {nested_arrays(depth), nested_objects(depth)}) {
        SCOPED_TRACE(reader.name + ", " + text.substr(0, 8) + " " + std::to_string(depth) + " deep");
        EXPECT_EQ(reader.read(text), reader.refusal.empty() ? broken : reader.refusal);
      }
    }
  }
}

}  // namespace
}  // namespace quorvil
