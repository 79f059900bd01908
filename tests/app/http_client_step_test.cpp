/*
 * Checks the start-up step that makes the HTTP client: its place among the steps, its time limit,
 * and that the context and the state registry share one client.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_run.h"
#include "core/net/http_client.h"

namespace quorvil::app {
namespace {

TEST(HttpClientStepTest, StartUpBuildsOneSharedClientWithA30SecondLimit) {
  const auto& steps = startup_steps();
  auto at = [&](std::string_view name) {
    return std::find_if(steps.begin(), steps.end(), [&](const StartupStep& step) { return step.name == name; });
  };
  auto step = at("http_client");
  ASSERT_NE(step, steps.end());
  // Iterators compare by position, so these two lines pin the order.
  EXPECT_LT(at("working_directory"), step);
  EXPECT_LT(step, at("assemble_shell"));

  StartupContext context;
  step->run(context);
  ASSERT_TRUE(context.http_client);
  EXPECT_EQ(context.http_client->options().timeout, std::chrono::seconds(30));
  EXPECT_EQ(context.states.try_state<core::net::HttpClient>(), context.http_client);
}

}  // namespace
}  // namespace quorvil::app
