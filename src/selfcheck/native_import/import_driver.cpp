/*
 * Holds the page script that walks the chat window through the native import case. Its main path
 * fetches a plan with `ready`, then mixes clicks with checkpoints; each checkpoint repeats its
 * call, pausing 100 ms between tries, until the answer says ready, so the native side decides when
 * the script moves on. After `sent` the page reloads, and a run that finds the plan at step 7
 * reopens the session from the history and ends with `finish`. The shared `plan` also decides
 * which pending files are expected: one path up to step 2, four at step 3, five afterwards.
 */
#include "selfcheck/native_import/import_driver.h"

#include <string>

#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck::native_import {
namespace {

// Evaluated as the body of a function in the chat window's page, after the welcome prerequisite.
// It reads the page through the page prelude's helpers.
constexpr std::string_view kDriver = R"JS(
  // Sealed native ingress driver. Native panels and Finder drags require the user;
  // this script clicks mounted controls only and never synthesizes drops or picker results.
  const command = 'standalone_native_import_fixture';
  const deadline = Date.now() + 3720000;
  let plan = { ready: false, step: 0 };
  let failureSent = false;

  const sameSet = (found, wanted) => found.length === wanted.length && new Set(found).size === found.length &&
    wanted.every((item) => found.includes(item));

  const pendingCards = () => all('.aui-composer-attachments [data-testid="context-file-card"]').filter(visible);
  const expectedPending = () => {
    const paths = Array.isArray(plan.paths) ? plan.paths : [];
    return plan.step <= 2 ? paths.slice(0, 1) : plan.step === 3 ? paths.slice(0, 4) : paths;
  };
  const sentAttachments = () => {
    const messages = all('.aui-user-message-root').filter(visible);
    const last = messages[messages.length - 1];
    return last ? all('.aui-attachment-root', last).filter(visible) : [];
  };
  const errorVisible = () => all('[role="alert"], .text-destructive')
    .some((node) => visible(node) && /error|failed|not ready/i.test(text(node)));
  const composerReady = () =>
    enabled(firstOrHidden('.aui-composer-input')) && !visible(firstOrHidden('.aui-composer-cancel'));

  const observed = () => {
    const cards = pendingCards();
    const sent = sentAttachments();
    const files = Array.isArray(plan.files) ? plan.files : [];
    return {
      pendingMatches: sameSet(cards.map((card) => card.getAttribute('data-file-path')), expectedPending()),
      pendingCount: cards.length,
      sentMatches: sent.length === 5 && files.length === 5 &&
        files.every((name) => sent.filter((node) => text(node).includes(name)).length === 1),
      sentCount: sent.length,
      assistantAck: all('.aui-assistant-message-content .aui-md').some((node) => visible(node) && text(node) === plan.ack),
      composerReady: composerReady(),
      errorVisible: errorVisible(),
    };
  };

  // Polls every 100 ms until the deadline; only waits while the first-run welcome is being taken.
  const until = async (check) => {
    while (Date.now() < deadline) {
      const welcome = window.__quorvilStandaloneWelcomeReady;
      const held = plan.ready === true && typeof welcome === 'function' && !welcome();
      if (!held) {
        if (errorVisible()) fail('native_import_error_visible');
        const result = await check();
        if (result) return result;
      }
      await sleep(100);
    }
    return fail('native_import_ui_deadline');
  };

  // Asks until the step is accepted, taking the case's step from each answer.
  const checkpoint = (step) => until(async () => {
    const answer = await bridge.invoke(command, { step, observed: observed() });
    if (!answer || typeof answer !== 'object' || typeof answer.ready !== 'boolean') fail('native_import_plan_invalid');
    if (step === 'ready') plan = answer;
    else if (typeof answer.step === 'number') plan.step = answer.step;
    return answer.ready ? answer : null;
  });

  const click = (node) => clickEnabled(node, 'native_import_control_unavailable');
  const attach = () => click(firstOrHidden('.aui-composer-add-attachment'));

  const planValid = () => plan.mode === 'native-import' && Array.isArray(plan.files) && plan.files.length === 5 &&
    Array.isArray(plan.paths) && plan.paths.length === 5 && new Set(plan.paths).size === 5 &&
    typeof plan.prompt === 'string' && plan.prompt !== '' && plan.ack === 'QUORVILIMPORTACK42';

  const sentShown = () => { const seen = observed(); return seen.assistantAck && seen.composerReady && seen.sentMatches; };

  const reopen = async () => {
    await openFromHistory(plan.sessionId, until, click);
    await until(sentShown);
    await checkpoint('reloaded');
    await checkpoint('finish');
  };

  // The prompt typed as a person's keyboard leaves it: the value set through the textarea's own
  // setter so that the page's state follows, then Send once it is enabled.
  const send = async () => {
    const input = await until(() =>
      (enabled(firstOrHidden('.aui-composer-input')) ? firstOrHidden('.aui-composer-input') : null));
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    setter.call(input, plan.prompt);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    click(await until(() => {
      const button = firstOrHidden('.aui-composer-send');
      return input.value === plan.prompt && enabled(button) ? button : null;
    }));
    await until(sentShown);
  };

  const main = async () => {
    await checkpoint('ready');
    if (!planValid()) fail('native_import_plan_invalid');
    await until(() => enabled(firstOrHidden('.aui-composer-input')));
    if (plan.step === 7) return reopen();
    if (plan.step !== 1 || plan.readback !== false) fail('native_import_initial_phase_invalid');
    attach();
    await checkpoint('picker');
    attach();
    await checkpoint('cancelled');
    await checkpoint('chat_drop');
    await checkpoint('widget_drop');
    attach();
    await checkpoint('multiselect');
    await send();
    await checkpoint('sent');
    window.location.reload();
  };

  main().catch(async () => {
    if (failureSent) return;
    failureSent = true;
    try {
      await bridge.invoke(command, { step: 'fail', observed: observed() });
    } catch (_) {
      // The native deadline ends the check when this report does not arrive.
    }
  });
)JS";

}  // namespace

// The script and the native command form one protocol, so the command name, the step names, the
// plan's keys and the keys of the observation have to change on both sides together. The
// acknowledgement is also written out in the script's plan check, so changing kImportAck alone
// makes the script refuse the plan. The script's deadline is 3720000 ms, or 62 minutes, counted
// from the start of each run; time spent waiting for the welcome uses it up too, although no
// checks are made meanwhile.
std::string_view native_import_driver_script() {
  // Built on the first call and kept until the program ends, so the returned view stays valid; the
  // language makes this initialisation happen once even with several threads calling. The body
  // uses names it does not define, such as `all`, `visible`, `enabled`, `fail`, `sleep`, `bridge`
  // and `openFromHistory`, and therefore cannot be evaluated without what page_driver puts around
  // it. Within `until`, a visible error is looked for before each check, so no further step is
  // requested while the page shows one; the resulting failure ends in the catch handler at the
  // bottom.
  static const std::string kScript = page_driver("__quorvilNativeImportDriver", kDriver);
  return kScript;
}

}  // namespace quorvil::selfcheck::native_import
