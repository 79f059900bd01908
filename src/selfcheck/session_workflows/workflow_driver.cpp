/*
 * Holds the page script as two text halves and joins them once into the driver that is handed out.
 * The same script serves both windows: it looks for the calendar first, then the chat, and runs
 * the matching part. The two parts never call each other; they take turns through the plan, each
 * waiting for a step, a count of calendar openings or a flag before it touches a control, and
 * reporting when done. Errors end in one failure report, because `failureSent` is set before the
 * report is awaited and later calls return at once.
 */
#include "selfcheck/session_workflows/workflow_driver.h"

#include <string>

#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

// Evaluated as the body of a function in the window's page, after the welcome prerequisite; the
// plan following goes between the two halves, and the page prelude's helpers in front of them.
constexpr std::string_view kWorkflowDriverHead = R"JS(
  // Fixed mounted calendar + public sharing workflow. No business actions via test IPC.
  const command = 'standalone_session_workflow_fixture';
  const timeoutCode = 'workflow_driver_timeout';
  let plan = { ready: false };
  let historySeen = false;
  let failureSent = false;

  // The page's failure goes to the case once, whatever ends the script after it.
  const sendFailure = async () => {
    if (failureSent) return;
    failureSent = true;
    await report('driver-error', { error: true }).catch(() => {});
  };
  const errorShown = () =>
    ['[data-testid="error-dialog"]', '[data-testid="error-boundary-fallback"]', '.meeting-calendar-error',
     '[data-share-state="error"]'].some((selector) => all(selector).some(visible));
  const failOnPageError = async () => {
    if (!errorShown()) return;
    await sendFailure();
    fail('workflow_ui_error');
  };
)JS";

// In `share`, the plan's step is noted before the click, and a change of step during the wait
// fails the run, so the report belongs to the step it began in. A dialog counts only when its id
// equals the one the plan lists for that kind; then either the copied state or a read-only field
// holding the exact link is accepted. The wait for the dialog to vanish matters because each kind
// is shared twice in a row: the second search for a visible dialog of that kind could otherwise
// find the first. Elements are looked up again on each poll, so a redrawn page is followed.
constexpr std::string_view kWorkflowDriverBody = R"JS(
  const contentMatches = () =>
    all('.transcript-text').some((node) => visible(node) && text(node).includes(plan.transcript)) &&
    all('.meetings-summary .quorvil-markdown')
      .some((node) => visible(node) && text(node).includes(plan.summarySentinel));

  // The history, through its button while a meeting is open; answers the case meeting's row.
  const history = async () => {
    const back = testId('header-history-button');
    if (enabled(back)) back.click();
    const row = await until(() => (visible(testId('session-history-backdrop')) ? historyRow(plan.sessionId) : null));
    historySeen = true;
    return row;
  };
  const openCalendar = async () => {
    const row = await history();
    const button = await until(() => {
      const actions = row.closest('li') && row.closest('li').querySelector('[data-testid="session-history-actions"]');
      const found = actions && all('button', actions).find((node) => node.querySelector('.lucide-calendar-days'));
      return enabled(found) ? found : null;
    });
    button.click();
  };

  const share = async (kind) => {
    await refresh();
    const step = plan.step;
    const trigger = await until(() => { const node = testId(`share-artifact-${kind}`); return enabled(node) ? node : null; });
    trigger.click();
    const shown = await until(async () => {
      await refresh();
      if (plan.step !== step) fail('workflow_step_changed');
      const expected = (plan.shares || []).find((entry) => entry.kind === kind);
      const dialog = all(`[role="dialog"][data-share-type="${kind}"]`).find(visible);
      if (!expected || !dialog || dialog.getAttribute('data-share-id') !== expected.id) return null;
      const state = dialog.getAttribute('data-share-state');
      if (state === 'error') {
        await sendFailure();
        fail('workflow_share_error');
      }
      if (state === 'copied') return { dialog, observed: { copied: true, fallback: false, shareId: expected.id } };
      const input = dialog.querySelector('input[readonly]');
      if (state === 'link-ready' && input && input.value === expected.url) {
        return { dialog, observed: { copied: false, fallback: true, shareId: expected.id, url: expected.url } };
      }
      return null;
    }, 65000);
    await report('shared', shown.observed);
    const close = shown.dialog.querySelector('[data-slot="dialog-close"]');
    if (!enabled(close)) fail('workflow_close_missing');
    close.click();
    await until(() => !visible(shown.dialog) || !shown.dialog.isConnected);
  };

  const chatPart = async () => {
    if (plan.fresh) {
      (await history()).click();
      await until(contentMatches);
      await report('readback', { history: historySeen, content: true });
      return;
    }
    await openCalendar();
    await planSays(() => plan.calendarOpens === 1 && plan.calendarVisible === true);
    await report('calendar-open', { history: historySeen });
    await planSays(() => plan.calendarReady === true && contentMatches(), 80000);
    await report('calendar-loaded', { content: true });
    await openCalendar();
    await planSays(() => plan.step === 4);
    await sleep(300);
    for (const kind of ['meeting_summary', 'meeting_summary', 'meeting_transcript', 'meeting_transcript']) {
      await share(kind);
    }
  };

  const calendarPart = async () => {
    const tile = () => { const node = testId(`calendar-meeting-${plan.sessionId}`); return enabled(node) ? node : null; };
    await planSays(() => plan.step === 1);
    await until(() => visible(first('.meeting-calendar-week')) && tile());
    const timezone = first('.meeting-calendar-timezone');
    const timezoneShown = visible(timezone) && text(timezone).length > 0;
    const views = all('.meeting-calendar-view button');
    if (views.length !== 2 || !enabled(views[1])) fail('workflow_views_missing');
    views[1].click();
    await until(() => visible(first('.meeting-calendar-month')) && tile());
    views[0].click();
    await until(() => visible(first('.meeting-calendar-week')) && tile());
    await report('calendar-select', { week: true, month: true, timezone: timezoneShown });
    tile().click();
    await planSays(() => {
      const node = tile();
      return plan.step === 2 && plan.calendarOpens === 2 && node && node.getAttribute('aria-current') === 'true' &&
        visible(node.querySelector('[data-testid="calendar-current-session-dot"]'));
    }, 90000);
    await report('calendar-current', { current: true });
    const close = document.querySelector('.meeting-calendar-header > button');
    if (!enabled(close)) fail('workflow_calendar_close_missing');
    close.click();
  };

  (async () => {
    await readyPlan('session-workflows', 'workflow_plan_invalid');
    const part = await until(() => {
      if (visible(testId('meeting-calendar'))) return 'calendar';
      return visible(testId('chatbot-content')) ? 'chat' : null;
    });
    if (part === 'calendar') await calendarPart();
    else await chatPart();
  })().catch(sendFailure);
)JS";

}  // namespace

// The order of the pieces is part of the contract. The head declares `command`, `timeoutCode`,
// `plan` and the failure helpers ahead of the plan following, and the body comes last because it
// starts the run as soon as it is evaluated. Neither half defines `until`, `refresh`, `planSays`,
// `readyPlan`, `report` or `fail`; they come from the page prelude's side, so renaming anything on
// either side means checking the other. A step number, report name or selector changed in the
// script must also be matched where the plan is answered or the page is drawn.
std::string_view workflow_driver_script() {
  // Built on the first call and kept for the life of the process, so the returned view stays
  // valid; a local string here would leave it dangling. Initialisation of a function-local static
  // is also thread-safe, so two windows asking at once get the same text.
  static const std::string kScript =
      plan_following_driver("__quorvilSessionWorkflowDriver", kWorkflowDriverHead, kWorkflowDriverBody);
  return kScript;
}

}  // namespace quorvil::selfcheck::session_workflows
