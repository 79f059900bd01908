/*
 * Assembles one page script that walks the recording controls in step with the native case. The
 * script acts on a control, sends the step's name with what the page shows, and repeats that
 * question until the answer's `ready` is true. Each answer replaces `plan`, which chooses the path
 * (`step` 1 records, `step` 10 reopens the meeting) and supplies the session id and image digest
 * to look for. The reload after Stop discards the page's variables, so the second pass learns
 * where it stands from the plan alone.
 */
#include "selfcheck/recording_ui/recording_ui_driver.h"

#include <string>

#include "selfcheck/page_png_digest.h"
#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck::recording_ui {
namespace {

// Evaluated as the body of a function in the chat window's page, after the welcome prerequisite;
// the PNG digest goes between the two halves, and the page prelude's helpers in front of them.
constexpr std::string_view kDriverHead = R"JS(
  // Sealed mounted controls only. No test IPC performs a business action.
  const deadline = Date.now() + 1100000;
  // The lowercase hexadecimal SHA-256 of a PNG shown from a data address, kept per address; null
  // for any other source, one too long, or one that does not decode.
  const digestOf = )JS";

// Each click is made once and only the question after it repeats, so a slow step cannot press
// Start or Pause twice; the AI switch is clicked only while it reads off, since a click would
// otherwise turn it off. `until` holds back both the check and the page error test while the
// welcome is pending, yet its deadline keeps running. `observed` looks for a dialog image only
// after the badge click, so `imageMatches` stays false until then. The expected words follow the
// counter: at `plan.step` 7 they are cobalt and meadow, at 8 crimson and valley.
constexpr std::string_view kDriverBody = R"JS(;
  const command = 'standalone_recording_ui_fixture';
  const modes = ['recording-ui', 'recording-ui-system'];
  const screenshotAlt = 'Screen visible around this transcript passage';
  let plan = { ready: false };
  let welcomeAdmitted = false;
  let badgeClicked = false;
  let failureSent = false;

  const control = (id) => firstOrHidden(`[data-testid="${id}"]`);
  const hasWords = (node, words) => { const value = text(node).toLowerCase(); return words.every((word) => value.includes(word)); };

  const aiSwitch = () => control('recording-ai-screenshots-switch');
  const aiChecked = () => visible(aiSwitch()) && aiSwitch().getAttribute('aria-checked') === 'true';
  const pauseButton = () => control('pause-resume-recording-button');
  const manualCount = () => {
    const value = text(control('manual-screenshot-count'));
    return /^[0-9]{1,9}$/.test(value) ? Number(value) : 0;
  };
  const dialogImage = () => all('[role="dialog"] img, dialog img')
    .find((node) => visible(node) && node.getAttribute('alt') === screenshotAlt) || null;

  const observed = async () => {
    const image = badgeClicked ? dialogImage() : null;
    const digest = image ? await digestOf(image.getAttribute('src')) : null;
    return {
      startReady: enabled(control('start-recording-button')),
      recordingControls: visible(control('stop-recording-pill')) && visible(control('manual-screenshot-button')),
      aiChecked: aiChecked(),
      manualCount: manualCount(),
      paused: visible(pauseButton()) && !!pauseButton().querySelector('svg.lucide-play'),
      transcriptVisible: hasWords(control('chatbot-content'), plan.step >= 8 ? ['crimson', 'valley'] : ['cobalt', 'meadow']),
      summaryVisible: atlasSummaryShown(),
      imageRendered: !!image && image.complete && image.naturalWidth === 640 && image.naturalHeight === 480,
      imageMatches: digest !== null && digest === plan.imageSha,
      errorVisible: pageErrorShown(),
    };
  };

  // Polls every 100 ms until the deadline; only waits while the first-run welcome is being taken.
  const until = async (check) => {
    while (Date.now() < deadline) {
      const welcome = window.__quorvilStandaloneWelcomeReady;
      const held = (plan.ready === true || welcomeAdmitted) && typeof welcome === 'function' && !welcome();
      if (!held) {
        if (pageErrorShown()) fail('recording_ui_error_visible');
        const result = await check();
        if (result) return result;
      }
      await sleep(100);
    }
    return fail('recording_ui_deadline');
  };

  // Asks until the step is confirmed. A first run whose case is armed but whose Start the
  // first-run welcome still hides admits the welcome, once.
  const checkpoint = (step) => until(async () => {
    const answer = await bridge.invoke(command, { step, observed: await observed() });
    if (!answer || typeof answer !== 'object' || typeof answer.ready !== 'boolean') fail('recording_ui_plan_invalid');
    plan = answer;
    if (answer.ready) return answer;
    if (step === 'ready' && modes.includes(answer.mode) && answer.step === 0 && answer.readback === false) {
      welcomeAdmitted = true;
    }
    return null;
  });

  const click = (node) => clickEnabled(node, 'recording_ui_control_unavailable');

  const screenshotBadge = (chunk) => all('button', chunk).find((button) =>
    enabled(button) && (button.getAttribute('aria-label') || text(button)).startsWith('Screenshot ')) || null;

  // The meeting reopened from the history, its full transcript shown once and the screenshot of
  // the passage after the resume opened large.
  const reopen = async () => {
    if (typeof plan.sessionId !== 'string' || plan.sessionId === '' || typeof plan.imageSha !== 'string' ||
        !/^[0-9a-f]{64}$/.test(plan.imageSha)) {
      fail('recording_ui_history_plan_invalid');
    }
    await openFromHistory(plan.sessionId, until, click);
    let expanded = false;
    const badge = await until(() => {
      const toggle = all('.transcript-stack-toggle').find((node) => enabled(node) && text(node) === 'Show full transcript');
      if (!expanded && toggle) {
        expanded = true;
        click(toggle);
        return null;
      }
      const chunk = all('.transcript-chunk').find((node) => visible(node) && hasWords(node, ['crimson', 'valley']));
      return chunk ? screenshotBadge(chunk) : null;
    });
    badgeClicked = true;
    click(badge);
    await until(async () => {
      const seen = await observed();
      return seen.imageRendered && seen.imageMatches && seen.summaryVisible;
    });
    await checkpoint('reloaded');
    await checkpoint('finish');
  };

  const main = async () => {
    await checkpoint('ready');
    if (!modes.includes(plan.mode) || (plan.step !== 1 && plan.step !== 10)) fail('recording_ui_plan_invalid');
    if (plan.step === 10) return reopen();
    if (plan.readback !== false) fail('recording_ui_readback_cannot_start');
    click(control('start-recording-button'));
    await checkpoint('started');
    if (!aiChecked()) click(aiSwitch());
    await checkpoint('ai_enabled');
    click(control('manual-screenshot-button'));
    await checkpoint('manual_saved');
    await checkpoint('before_speech');
    click(pauseButton());
    await checkpoint('paused');
    await checkpoint('paused_speech');
    click(pauseButton());
    await checkpoint('resumed');
    await checkpoint('after_speech');
    click(control('stop-recording-pill'));
    await checkpoint('finished');
    window.location.reload();
  };

  main().catch(async () => {
    if (failureSent) return;
    failureSent = true;
    try {
      await bridge.invoke(command, { step: 'fail', observed: await observed() });
    } catch (_) {
      // The case records the failure; the check's own deadline ends it as well.
    }
  });
)JS";

}  // namespace

// The returned view points into a function-local static, so it stays valid until the process exits
// and later calls get the same text without building it again. The script sets its own deadline
// when it is evaluated, 1,100 seconds ahead, and a reloaded page starts a new one. That is longer
// than the check's default waits of 900 and 90 seconds, so with those defaults the native side
// gives up first.
std::string_view recording_ui_driver_script() {
  // The order of the pieces matters: the head ends in an open `const digestOf =` and the body
  // begins with the semicolon that closes it, so the digest script between them has to be a single
  // JavaScript expression. A statement there, or a trailing semicolon moved into the wrong half,
  // would break the parsing of the whole script and no step would ever be reported.
  static const std::string kScript = page_driver(
      "__quorvilRecordingUiDriver", std::string(kDriverHead) + std::string(png_digest_script()) + std::string(kDriverBody));
  return kScript;
}

}  // namespace quorvil::selfcheck::recording_ui
