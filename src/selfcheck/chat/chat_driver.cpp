/*
 * Holds the page script that plays the chat check and hands it out wrapped as a page driver. The
 * script asks the ready checkpoint for a plan, then either resumes from the history or runs its
 * turns in a fixed order: a streamed answer, a cancelled one, a recovery, the dropped file, the
 * read, the plan, the approved write and the undo. Its waits share one loop that also looks for
 * visible errors, sends progress and enforces a deadline of 18 minutes from evaluation. An error
 * that reaches the end of main is reported as the fail step.
 */
#include "selfcheck/chat/chat_driver.h"

#include <string>

#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck::chat {
namespace {

// Evaluated as the body of a function in the chat window's page, after the welcome prerequisite.
// It reads the page through the page prelude's helpers.
constexpr std::string_view kChatDriver = R"JS(
  // Fixed, compiled acceptance driver. Only DOM actions enter business workflows.
  const started = Date.now();
  const deadline = started + 18 * 60 * 1000;
  const errorText = 'Sorry, an error occurred. Please try again.';
  let plan = { ready: false };
  let partialSeen = false;
  let sentAttachmentRequired = false;
  let diagnosticPhase = 'other';
  let nextProgress = 0;

  const composer = () => first('.aui-composer-input');
  const send = () => first('.aui-composer-send');
  const stop = () => first('.aui-composer-cancel');
  const userMessages = () => all('.aui-user-message-root');
  const lastUser = () => { const users = userMessages(); return users.length ? users[users.length - 1] : null; };
  const precedes = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  const currentTexts = () => {
    const last = lastUser();
    return all('.aui-assistant-message-content')
      .filter((node) => visible(node) && (!last || precedes(last, node)))
      .map(text);
  };
  const assistantTexts = () => all('.aui-assistant-message-content').filter(visible).map(text);
  const expected = () => plan.expected || {};
  const partialVisible = () => {
    const ready = expected().ready || '';
    return visible(stop()) && currentTexts().some((t) => t.length >= 16 && t.length < ready.length && ready.startsWith(t));
  };
  const attachmentVisible = () => {
    const nodes = sentAttachmentRequired
      ? userMessages().flatMap((message) => all('.aui-attachment-root', message))
      : [...testIds('context-file-card'), ...all('.aui-attachment-root')];
    return nodes.some((node) => visible(node) && text(node).includes(plan.fileName || '\u0000'));
  };
  const errorVisible = () =>
    [...all('.aui-message-error-root'), ...testIds('file-undo-error')].some(visible) ||
    currentTexts().some((t) => t === errorText);
  const observed = () => ({
    bubbleVisible: assistantTexts().length > 0,
    partialVisible: partialSeen,
    controlsLocked: visible(stop()) && !enabled(send()),
    attachmentVisible: attachmentVisible(),
    todoVisible: all('[data-testid^="todo-row-"]').some(visible),
    fileCardVisible: testIds('file-card').some(visible),
    errorVisible: errorVisible(),
    reloadVisible: visible(composer()) && assistantTexts().some((t) => t.includes(expected().recovery || '\u0000')),
  });

  new MutationObserver(() => {
    if (diagnosticPhase === 'ready_partial' && partialVisible()) partialSeen = true;
  }).observe(document, { subtree: true, childList: true, characterData: true });

  const progress = async (force) => {
    if (!force && Date.now() < nextProgress) return;
    nextProgress = Date.now() + 1000;
    const texts = currentTexts();
    const snapshot = {
      stopVisible: visible(stop()),
      sendEnabled: enabled(send()),
      composerReady: enabled(composer()),
      userPresent: userMessages().length > 0,
      assistantPresent: texts.length > 0,
      partialPrefix: partialVisible(),
      partialObserved: partialSeen,
      finalPresent: texts.some((t) => t.includes(expected().ready || '\u0000')),
      userCount: Math.min(userMessages().length, 100),
      currentAssistantCount: Math.min(texts.length, 100),
      currentTextLength: Math.min(texts.reduce((sum, t) => sum + t.length, 0), 65536),
    };
    try {
      await bridge.invoke('standalone_ui_progress', { phase: diagnosticPhase, snapshot });
    } catch (_) {
      // The report is diagnostics only; the checkpoints decide.
    }
  };

  const until = async (check) => {
    while (Date.now() < deadline) {
      if (plan.ready === true && window.__quorvilStandaloneWelcomeReady && !window.__quorvilStandaloneWelcomeReady()) {
        await sleep(40);
        continue;
      }
      if (errorVisible()) fail('fixed_ui_error_visible');
      await progress(false);
      const result = await check();
      if (result) return result;
      await sleep(40);
    }
    return fail('fixed_ui_deadline');
  };

  const checkpoint = async (step) => {
    diagnosticPhase = 'checkpoint';
    return until(async () => {
      const answer = await bridge.invoke('standalone_ui_fixture', { step, observed: observed() });
      if (!answer || typeof answer.phase !== 'string' || typeof answer.ready !== 'boolean') fail('fixed_protocol_invalid');
      if (answer.phase === 'cancel_completed_before_stop') fail('fixed_cancel_precondition_not_met');
      return answer.ready ? answer : null;
    });
  };

  const click = (node) => clickEnabled(node, 'fixed_control_unavailable');

  const submit = async (value) => {
    const input = await until(() => { const node = composer(); return enabled(node) ? node : null; });
    input.focus();
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value').set;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await until(() => input.value === value && enabled(send()));
    const before = lastUser();
    click(send());
    const wanted = value.replace(/\s+/g, ' ').trim();
    await until(() => { const last = lastUser(); return last && last !== before && text(last).includes(wanted); });
  };

  const finalContains = (value) =>
    until(() => !visible(stop()) && currentTexts().some((t) => t.includes(value)) && enabled(composer()));

  // An open meeting's history button leads back to the meetings' history; a page that shows the
  // history already offers its rows.
  const restoreHistory = async () => {
    sentAttachmentRequired = true;
    const row = () => historyRow(plan.sessionId);
    const entry = await until(() => row() || testIds('header-history-button').find(visible));
    if (entry.getAttribute('data-testid') === 'header-history-button') click(entry);
    click(await until(row));
    await until(() => !visible(stop()) && assistantTexts().some((t) => t.includes(expected().recovery)));
    await until(() => attachmentVisible() && !testIds('file-card').some(visible));
  };

  const main = async () => {
    plan = await checkpoint('ready');
    if (!plan.prompts || !plan.expected || !['start', 'reload', 'readback'].includes(plan.resume)) fail('fixed_plan_invalid');
    await until(() => visible(composer()));
    if (plan.resume === 'reload' || plan.resume === 'readback') {
      await restoreHistory();
      await checkpoint('reload_done');
      await checkpoint('finish');
      return;
    }
    await submit(plan.prompts.ready);
    diagnosticPhase = 'ready_partial';
    await progress(true);
    await until(() => {
      // The samples count as well: a paused stream changes nothing for the observer to see.
      if (partialVisible()) partialSeen = true;
      if (partialSeen) return true;
      if (!visible(stop()) && currentTexts().some((t) => t.includes(expected().ready))) fail('fixed_ready_precondition_not_met');
      return false;
    });
    diagnosticPhase = 'ready_final';
    await progress(true);
    await finalContains(expected().ready);
    await checkpoint('chat_ready');

    partialSeen = false;
    await submit(plan.prompts.cancel);
    await until(() => {
      // What the stage judges as the cancel turn's partial answer.
      if (visible(stop()) && currentTexts().some((t) => t.startsWith(expected().cancelPrefix))) return (partialSeen = true);
      if (!visible(stop()) && currentTexts().length > 0) fail('fixed_cancel_precondition_not_met');
      return false;
    });
    await checkpoint('cancel_ready');
    click(stop());
    await until(() => !visible(stop()) && enabled(composer()));
    await checkpoint('chat_cancelled');

    await submit(plan.prompts.recovery);
    await finalContains(expected().recovery);
    await checkpoint('chat_recovered');

    plan = Object.assign({}, plan, await checkpoint('ready'));
    await checkpoint('drop');
    await until(() => attachmentVisible());

    await submit(plan.prompts.read);
    sentAttachmentRequired = true;
    await finalContains(expected().read);
    await checkpoint('file_read');

    await submit(plan.prompts.plan);
    await until(() => !visible(stop()) && all('[data-testid^="todo-row-"]').some(visible) &&
      testIds('todo-approve-execute').some(enabled));
    await checkpoint('todo_planned');

    click(testIds('todo-approve-execute').find(enabled));
    await until(() => testIds('file-card').some(visible));
    await checkpoint('write_done');

    const card = testIds('file-card').find((node) => visible(node) && text(node).includes(plan.fileName));
    if (!card) fail('fixed_output_card_missing');
    card.scrollIntoView({ block: 'center' });
    const box = card.getBoundingClientRect();
    card.dispatchEvent(new MouseEvent('contextmenu', {
      bubbles: true, cancelable: true, button: 2, buttons: 2, clientX: box.left + 20, clientY: box.top + 15 }));
    click(await until(() => testIds('menu-undo-changes').find(enabled)));
    click(await until(() => testIds('undo-confirm-button').find(enabled)));
    await until(() => !testIds('file-card').some(visible));
    const answer = await checkpoint('undo_done');
    if (answer.resume !== 'reload') fail('fixed_reload_not_ready');
    window.location.reload();
  };

  main().catch(async () => {
    try {
      await bridge.invoke('standalone_ui_fixture', { step: 'fail', observed: observed() });
    } catch (_) {
      // The native deadline ends the check as well.
    }
  });
)JS";

}  // namespace

// The script accepts only evidence of the current turn: currentTexts takes assistant messages
// after the last user message, so an older answer cannot satisfy a new prompt. A partial answer
// must be a prefix of the expected text, at least 16 characters long and shorter than the whole;
// for a 40-character answer, 15 characters are too few, 16 to 39 count, and 40 is no longer
// partial. Where a plan value may be missing, the search falls back to a NUL character, because
// every string includes the empty string and the check would pass at once.
std::string_view chat_driver_script() {
  // Wraps kChatDriver once, on the first call. The script repeats a checkpoint about every 40 ms
  // until the answer is ready, so the native side of each step must bear being called many times.
  // In submit, the value goes through the prototype's setter, followed by input and change events,
  // so that a page framework which shadows the property on the element still notices it. The sent
  // message is then matched with its whitespace collapsed: a prompt with two spaces or a line
  // break between words is looked for with one space.
  static const std::string kScript = page_driver("__quorvilStandaloneUiDriver", kChatDriver);
  // The view points into the static string, so it stays valid until the process ends; a view of a
  // local string would dangle. The script itself keeps nothing across its reload after the undo:
  // the next evaluation starts with fresh variables and a fresh deadline, and only the plan's
  // resume word sends it to the history instead of the first prompt. Within one page, the second
  // ready answer is laid over the first plan, so its keys win and the others stay.
  return kScript;
}

}  // namespace quorvil::selfcheck::chat
