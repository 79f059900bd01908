// The capture source precondition of the mounted UI cases: the default variant only on the
// default mix, the system variant switched to system with the earlier source answered, and a
// readback that changes nothing; no answer saves the settings.
#include "selfcheck/capture/mounted_default_mix.h"

#include <gtest/gtest.h>

#include "settings/settings_file.h"

namespace quorvil::selfcheck {
namespace {

// The second member of an expected answer is false exactly in the rows where the source was
// switched. The microphone is refused in a default first run but accepted in its readback, which
// takes the source as it finds it. A refused row must also leave the configured source alone.
TEST(MountedDefaultMixTest, TheSourceIsKeptSwitchedOrRefusedAsTheCaseAsks) {
  using settings::CaptureSource;
  struct Case {
    std::string name;
    CaptureSource configured;
    bool switch_to_system;
    bool readback;
    std::optional<CaptureSourceBefore> answer;  // none: "mounted_default_mix_required"
    CaptureSource after;
  };
  const std::vector<Case> cases = {
      {"default on mix", CaptureSource::Mix, false, false, CaptureSourceBefore{CaptureSource::Mix, true},
       CaptureSource::Mix},
      {"default on the microphone", CaptureSource::Microphone, false, false, std::nullopt, CaptureSource::Microphone},
      {"default on system", CaptureSource::System, false, false, std::nullopt, CaptureSource::System},
      {"system from the microphone", CaptureSource::Microphone, true, false,
       CaptureSourceBefore{CaptureSource::Microphone, false}, CaptureSource::System},
      {"system from mix", CaptureSource::Mix, true, false, CaptureSourceBefore{CaptureSource::Mix, false},
       CaptureSource::System},
      {"a readback on the microphone", CaptureSource::Microphone, false, true,
       CaptureSourceBefore{CaptureSource::Microphone, true}, CaptureSource::Microphone},
      {"a system readback", CaptureSource::Mix, true, true, CaptureSourceBefore{CaptureSource::Mix, true},
       CaptureSource::Mix},
  };
  for (const auto& c : cases) {
    auto configured = settings::default_settings();
    configured.capture_source = c.configured;
    // Declared before the state, whose save function holds a reference to it, so the counter
    // outlives that function.
    int saves = 0;
    // Saving would succeed here, so a save attempt shows up in the count and not as an error from
    // the call under test.
    settings::SettingsState state(configured, [&](const settings::Settings&) {
      ++saves;
      return core::ok();
    });
    auto answer = ensure_mounted_default_mix(state, c.switch_to_system, c.readback);
    if (c.answer) {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(*answer, *c.answer) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().message, "mounted_default_mix_required") << c.name;
    }
    // The settings are read under the state's mutex, as locked_settings expects. The lock is taken
    // only after the call under test has returned.
    std::lock_guard lock(state.mutex());
    EXPECT_EQ(state.locked_settings().capture_source, c.after) << c.name;
    EXPECT_EQ(saves, 0) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
