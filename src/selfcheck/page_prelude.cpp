/*
 * Builds the text of a page driver by joining fixed JavaScript with the caller's flag and body.
 * page_driver puts the shared helpers and a function called at once into one block, with the
 * run-once test ahead of the body. plan_following_driver sets the polling lines between a head and
 * a body and passes the whole through page_driver, so its drivers get the same helpers, flag and
 * bridge. The pieces go in as they are, without escaping.
 */
#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck {
namespace {

// `visible` goes by layout boxes: an element under display:none has none and counts as hidden,
// while one merely scrolled out of view still counts as visible. `historyRow` compares the id in
// code rather than in a selector, so the id needs no quoting.
constexpr std::string_view kPagePrelude = R"JS(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fail = (code) => { throw new Error(code); };
const all = (selector, root = document) => Array.from(root.querySelectorAll(selector));
const visible = (node) => !!node && node.getClientRects().length > 0;
const enabled = (node) => visible(node) && !node.disabled && node.getAttribute('aria-disabled') !== 'true';
const text = (node) => (node ? node.textContent || '' : '').replace(/\s+/g, ' ').trim();
const testId = (id) => document.querySelector(`[data-testid="${id}"]`);
const testIds = (id) => all(`[data-testid="${id}"]`);
const shown = (id) => testIds(id).some(visible);
const first = (selector, root = document) => all(selector, root).find(visible) || null;
const firstOrHidden = (selector) => { const nodes = all(selector); return nodes.find(visible) || nodes[0] || null; };
const clickEnabled = (node, code) => {
  if (!enabled(node)) fail(code);
  node.scrollIntoView({ block: 'nearest' });
  node.click();
};
// The meeting's summary naming Atlas, as an assistant message gives it or as the reopened
// meeting's summary section shows it.
const atlasSummaryShown = () =>
  all('.aui-assistant-message-content .quorvil-markdown, .meetings-summary .quorvil-markdown')
    .some((node) => visible(node) && /\batlas\b/i.test(text(node)));
const pageErrorShown = () => shown('error-dialog') || shown('error-boundary-fallback') ||
  all('[role="alert"]').some((node) => visible(node) && /error|failed|denied|could not/i.test(text(node)));
const historyRow = (id) => testIds('session-history-row')
  .find((row) => enabled(row) && row.getAttribute('data-session-id') === id) || null;
// The meeting reopened from the history: its row where the page lists it, else the header's
// history button first; each pressed with the driver's `click` once its `until` finds it enabled.
const openFromHistory = async (id, until, click) => {
  const button = () => firstOrHidden('[data-testid="header-history-button"]');
  const entry = await until(() => historyRow(id) || (enabled(button()) ? button() : null));
  if (entry !== historyRow(id)) click(entry);
  click(await until(() => historyRow(id)));
};
)JS";

// `report` keeps the last plan when the answer is not an object. `until` looks for a page error
// before each poll, so such an error ends the wait at once instead of running into the limit. The
// limit is tested only between polls, so a slow check can outlast it. While the plan is not ready
// the welcome is not waited for, which lets `readyPlan` go on refreshing. A failed
// "driver-timeout" report is swallowed so that `timeoutCode` remains the error.
constexpr std::string_view kPlanFollowing = R"JS(
  const report = async (step, observed = {}) => {
    const answer = await bridge.invoke(command, { step, observed });
    if (answer && typeof answer === 'object') plan = answer;
    return plan;
  };
  const refresh = () => report('plan');

  // Polls every 100 ms; only waits while the first-run welcome is being taken.
  const until = async (check, limit = 45000) => {
    const end = Date.now() + limit;
    while (Date.now() < end) {
      await failOnPageError();
      const welcomeReady = !window.__quorvilStandaloneWelcomeReady || window.__quorvilStandaloneWelcomeReady();
      if (plan.ready !== true || welcomeReady) {
        const result = await check();
        if (result) return result;
      }
      await sleep(100);
    }
    await report('driver-timeout').catch(() => {});
    return fail(timeoutCode);
  };
  const planSays = (check, limit) => until(async () => { await refresh(); return check(plan); }, limit);
  const readyPlan = async (mode, invalidCode) => {
    await until(async () => { await refresh(); return plan.ready === true; }, 130000);
    if (plan.mode !== mode || typeof plan.sessionId !== 'string' || !/^[A-Za-z0-9_-]{1,199}$/.test(plan.sessionId)) {
      fail(invalidCode);
    }
  };
)JS";

}  // namespace

// The body comes after the shared lines because those are const functions, which cannot be used
// before their declarations have run.
std::string plan_following_driver(std::string_view flag, std::string_view head, std::string_view body) {
  std::string script(head);
  script += kPlanFollowing;
  script += body;
  return page_driver(flag, script);
}

// `flag` is pasted after "window.", so it must be a valid JavaScript property name.
std::string page_driver(std::string_view flag, std::string_view body) {
  // The block also matters for a repeated run: without it the helpers' const declarations would
  // clash with the earlier ones, and the script would fail before it reached the flag test.
  std::string script = "\n{";
  script += kPagePrelude;
  script += "(() => {\n  if (window.";
  script += flag;
  // Set before the body starts, so a second run leaves at once even while the first is still
  // waiting on something.
  script += ") return;\n  window.";
  script += flag;
  script += " = true;\n  const bridge = window.__QUORVIL_IPC__;";
  script += body;
  script += "})();\n}\n";
  return script;
}

}  // namespace quorvil::selfcheck
