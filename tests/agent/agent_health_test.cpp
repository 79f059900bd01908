// The quick health probe asks only the server's own health route.
#include "agent/agent_health.h"

#include <gtest/gtest.h>

#include "support/agent_peer.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/run_task.h"

namespace quorvil::agent {
namespace {

// The first peer offers a working "/health" beside a 404 on "/global/health". A false result
// together with a single recorded request shows that the probe neither falls back to the other
// route nor retries.
TEST(AgentHealthTest, OnlyTheServersOwnHealthRouteCounts) {
  testing::TempDir dir;
  testing::PeerProcess peer = testing::scripted_agent_peer(
      dir, {{{"method", "GET"}, {"path", "/global/health"}, {"status", 404}, {"body", "{}"}},
            {{"method", "GET"}, {"path", "/health"}, {"body", "ok"}}});
  EXPECT_FALSE(testing::run(health_check(testing::agent_service_at(peer.url("")))));
  const auto requests = testing::fetch_json(peer.url("/__peer/requests")).value();
  // Stops the test when the count is wrong, because the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/global/health");

  testing::TempDir healthy_dir;
  testing::PeerProcess healthy = testing::scripted_agent_peer(
      healthy_dir, {{{"method", "GET"}, {"path", "/global/health"}, {"json", {{"healthy", true}}}}});
  EXPECT_TRUE(testing::run(health_check(testing::agent_service_at(healthy.url("")))));
}

// A failed connection comes back as plain false, not as an exception, and leaves exactly one log
// line that names the route.
TEST(AgentHealthTest, RefusedConnectionIsUnhealthy) {
  testing::LogCapture logs;
  EXPECT_FALSE(testing::run(health_check(testing::agent_service_at("http://127.0.0.1:9"))));
  EXPECT_EQ(logs.count("Opencode health check failed (/global/health): "), 1u);
}

}  // namespace
}  // namespace quorvil::agent
