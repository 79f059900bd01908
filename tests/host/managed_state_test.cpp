#include "host/managed_state.h"

#include <gtest/gtest.h>

namespace quorvil::host {
namespace {

struct ExampleState {
  int value = 0;
};

TEST(ManagedStateTest, OneObjectPerTypeLookedUpByType) {
  StateRegistry states;
  EXPECT_EQ(states.try_state<ExampleState>(), nullptr);
  ASSERT_TRUE(states.try_manage(std::make_shared<ExampleState>(ExampleState{5})));
  EXPECT_EQ(states.state<ExampleState>().value, 5);
  states.state<ExampleState>().value = 6;
  EXPECT_EQ(states.try_state<ExampleState>()->value, 6);

  auto second = states.try_manage(std::make_shared<ExampleState>());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "state for type 'quorvil::host::(anonymous namespace)::ExampleState' is already being managed");
  EXPECT_EQ(states.state<ExampleState>().value, 6);
}

TEST(ManagedStateDeathTest, SecondRegistrationAndEarlyLookupStopTheProcess) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.manage(std::make_shared<int>(1));
        states.manage(std::make_shared<int>(2));
      },
      "state for type 'int' is already being managed");
  EXPECT_DEATH(
      {
        StateRegistry states;
        (void)states.state<ExampleState>();
      },
      "state\\(\\) called before manage\\(\\) for quorvil::host::\\(anonymous namespace\\)::ExampleState");
}

}  // namespace
}  // namespace quorvil::host
