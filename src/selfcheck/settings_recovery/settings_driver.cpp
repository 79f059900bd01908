/*
 * Supplies the page script that operates the settings, profile and history views and reports what
 * it sees. The script waits for a ready plan, finds out which view its page shows and runs the
 * matching part, so the same text serves each window. Within a part it acts on a control, waits
 * until the plan and the page both show the result, and only then reports the step. The settings
 * part starts at plan step 0, 7 or 20, the profile part at 10, and the recovery part at 13, or 23
 * in a fresh process.
 */
#include "selfcheck/settings_recovery/settings_driver.h"

#include <string>

#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

// Evaluated as the body of a function in the window's page, after the welcome prerequisite; the
// plan following goes between the two halves, and the page prelude's helpers in front of them.
constexpr std::string_view kSettingsDriverHead = R"JS(
  // Fixed UI-only preferences/read-only profile/history acceptance. No business IPC.
  const command = 'standalone_settings_recovery_fixture';
  const timeoutCode = 'settings_driver_timeout';
  let plan = { ready: false };

  // This page's controls count as usable on their disabled property alone.
  const usable = (node) => visible(node) && !node.disabled;
  const on = (node) => !!node && node.getAttribute('aria-checked') === 'true';
  const failOnPageError = async () => {
    if (shown('error-dialog') || shown('error-boundary-fallback')) fail('settings_ui_error');
  };
)JS";

// Uses the helpers and the plan variable declared in the head, so it cannot stand alone. The
// language is set through the select prototype's own setter and followed by a bubbling change
// event, because assigning a value from script fires no event. A reminder that was off is first
// switched on and saved, then off, so the off step always follows a real change; a blocked one
// must be unusable and off. Step 7 is tested before plan.fresh, and both of those paths only check
// values and change nothing. A failure in any part ends in one "driver-error" report, whose own
// failure is swallowed.
constexpr std::string_view kSettingsDriverBody = R"JS(
  const languageSelect = () => testId('app-language-select');
  const meetingSelect = () => testId('meeting-language-select');
  const hintsSwitch = () => testId('settings-composer-hints');
  const reminderSwitch = () => testId('settings-meeting-reminders');
  const changedValuesShow = () => planSays(() => languageSelect() && languageSelect().value === plan.targetLanguage &&
    on(hintsSwitch()) === plan.targetHints && !on(reminderSwitch()) && plan.valuesSaved === true);

  const settingsPart = async () => {
    await planSays(() => [0, 7, 20].includes(plan.step), 140000);
    await until(() => usable(languageSelect()) && usable(meetingSelect()) && visible(hintsSwitch()));
    if (meetingSelect().value !== plan.asrLanguage) fail('settings_asr_display_wrong');
    if (plan.step === 7) {
      await changedValuesShow();
      await report('settings-reopened', { values: true });
      return;
    }
    if (plan.fresh) {
      await changedValuesShow();
      await report('fresh-settings', { settings: true, asr: true, values: true });
      return;
    }
    await until(() => languageSelect().value === plan.originalLanguage && on(hintsSwitch()) === plan.originalHints);
    await report('settings-mounted', { settings: true, asr: true });

    const select = languageSelect();
    const offered = Array.from(select.options || []).some((option) => option.value === plan.targetLanguage);
    if (!usable(select) || select.value !== plan.originalLanguage || !offered) fail('settings_language_control_wrong');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, plan.targetLanguage);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await planSays(() => plan.languageSaved === true && languageSelect().value === plan.targetLanguage);
    await report('language');

    if (!usable(hintsSwitch()) || on(hintsSwitch()) !== plan.originalHints) fail('settings_hints_control_wrong');
    hintsSwitch().click();
    await planSays(() => plan.hintsSaved === true && on(hintsSwitch()) === plan.targetHints);
    await report('hints');

    if (!visible(reminderSwitch())) fail('settings_reminder_missing');
    if (plan.reminderBlocked) {
      if (usable(reminderSwitch()) || on(reminderSwitch())) fail('settings_reminder_block_wrong');
      await report('reminder-blocked', { blocked: true });
    } else {
      if (!plan.originalReminder) {
        await until(() => usable(reminderSwitch()));
        reminderSwitch().click();
        await planSays(() => plan.reminderEnabledSaved === true && on(reminderSwitch()));
        await report('reminder-enabled');
      } else {
        await report('reminder-original-enabled');
      }
      await until(() => usable(reminderSwitch()));
      reminderSwitch().click();
      await planSays(() => plan.reminderOffSaved === true && !on(reminderSwitch()));
      await report('reminder-off');
    }
    // The case closes the window and opens it again; the driver sends no close step.
  };

  const profilePart = async () => {
    await planSays(() => plan.step === 10, 200000);
    const outcome = await until(() => {
      const email = testId('profile-email');
      const credit = testId('profile-credit');
      if (visible(email) && text(email).includes('@') && visible(credit) && /[0-9]/.test(text(credit))) return 'verified';
      return visible(testId('profile-load-error')) ? 'blocked' : null;
    }, 60000);
    await report('profile-checked', { profile: outcome === 'verified', blocked: outcome === 'blocked' });
    const close = testId('profile-close');
    if (!usable(close)) fail('settings_profile_close_missing');
    // The case notices the closed window itself; the driver sends no close step.
    close.click();
  };

  const recoveryPart = async () => {
    await planSays(() => plan.step === (plan.fresh ? 23 : 13), 240000);
    const back = testId('header-history-button');
    if (usable(back)) back.click();
    const row = await until(() => {
      if (!visible(testId('session-history-backdrop'))) return null;
      return testIds('session-history-row')
        .find((node) => node.getAttribute('data-session-id') === plan.sessionId && usable(node)) || null;
    });
    row.click();
    await until(() => all('.transcript-text')
      .some((node) => visible(node) && text(node).includes(plan.sentinel)));
    await report(plan.fresh ? 'fresh-recovered' : 'recovered', { history: true, transcript: true });
  };

  (async () => {
    await readyPlan('settings-recovery', 'settings_plan_invalid');
    const part = await until(() => {
      if (visible(testId('settings-view'))) return 'settings';
      if (visible(testId('profile-close'))) return 'profile';
      return visible(testId('chatbot-content')) ? 'recovery' : null;
    });
    if (part === 'settings') await settingsPart();
    else if (part === 'profile' && !plan.fresh) await profilePart();
    else if (part === 'recovery') await recoveryPart();
  })().catch(() => report('driver-error', { error: true }).catch(() => {}));
)JS";

}  // namespace

std::string_view settings_driver_script() {
  // Static because the function returns a view: a plain local string would be destroyed on return
  // and leave the view dangling. The text is put together on the first call and shared by later
  // ones, and the language makes that first initialisation safe between threads. The head must be
  // passed before the body, since the plan-following code that goes between them and the body
  // itself both rely on what the head declares.
  static const std::string kScript =
      plan_following_driver("__quorvilSettingsRecoveryDriver", kSettingsDriverHead, kSettingsDriverBody);
  // The view stays valid until the program's static objects are destroyed, so callers may keep it
  // without copying the script.
  return kScript;
}

}  // namespace quorvil::selfcheck::settings_recovery
