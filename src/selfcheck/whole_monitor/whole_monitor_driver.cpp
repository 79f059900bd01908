/*
 * Drives the recording acceptance case from inside the page, in two passes joined by a reload. The
 * passes hang on `plan`, which each answer object from the native side replaces: `checkpoint`
 * sends a step with a fresh `snapshot` about every 100 ms until the answer says ready, so the
 * native side can see the same step many times. Plan step 1 leads to `recordingPart`, whose last
 * act is to reload the page; step 9 leads to `historyPart`, which ends with `finish`. The C++ part
 * only joins the script's pieces and hands out one shared text.
 */
#include "selfcheck/whole_monitor/whole_monitor_driver.h"

#include <string>

#include "selfcheck/page_png_digest.h"
#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck {
namespace {

// Evaluated as the body of a function in the chatbot window's page, after the welcome
// prerequisite; it reads the page through the page prelude's helpers.
constexpr std::string_view kWholeMonitorDriver = R"JS(
  // Fixed whole-monitor recording acceptance through the real controls. No business IPC.
  const deadline = Date.now() + 1100000;
  const modes = ['whole-monitor', 'whole-monitor-system'];
  let plan = { ready: false };
  let confirmedPlan = false;
  let welcomeAdmitted = false;
  let badgeClicked = false;

  const plainText = (value, limit) => typeof value === 'string' && value.length >= 1 && value.length <= limit &&
    !/[\u0000-\u001f\u007f]/.test(value);
  const imageFileName = (value) => typeof value === 'string' && /^[0-9a-f]{64}\.png$/.test(value);
  const click = (node) => { if (!enabled(node)) fail('whole_monitor_control_disabled'); node.click(); };

  // The digest of a PNG data address within the limits, or null; kept per address.
  const pngDigest = )JS";

// Opens with a semicolon because the text before it ends in `const pngDigest =`, so whatever
// stands between the two pieces must be one JavaScript expression. Chunk ids are matched strictly:
// for session `abc`, `abc:1` counts, while a bare `abc:` is refused because its length 4 is not
// above 3 + 1. `screenshotBinding` rejects the whole attribute over one malformed entry or one
// extra key, and two entries for the same screenshot give null, not the first. `speechText` strips
// a clone, so the live page stays untouched. The AI switch is clicked only when it is not already
// on, since a click toggles it.
constexpr std::string_view kWholeMonitorDriverBody = R"JS(;

  const aiSwitch = () => testId('recording-ai-screenshots-switch');
  const content = () => testId('chatbot-content');

  // A paragraph's words once the speaker's name and the controls inside it are taken out.
  const speechText = (paragraph) => {
    const copy = paragraph.cloneNode(true);
    const lead = copy.firstElementChild;
    const speaker = ['mr-1', 'font-medium', 'text-foreground/80'];
    if (lead && lead.tagName === 'SPAN' && lead.classList.length === 3 &&
        speaker.every((name) => lead.classList.contains(name)) && text(lead).endsWith(':')) {
      lead.remove();
    }
    copy.querySelectorAll('button, svg, [aria-label^="Speaker "]').forEach((node) => node.remove());
    return text(copy);
  };
  const caseChunkVisible = () => {
    const id = plan.sessionId;
    if (!plainText(id, 256) || !content()) return false;
    return all('.transcript-chunk[data-transcript-id]', content()).some((chunk) => {
      const chunkId = chunk.getAttribute('data-transcript-id');
      if (!visible(chunk) || !plainText(chunkId, 300) || !chunkId.startsWith(`${id}:`) ||
          chunkId.length <= id.length + 1) {
        return false;
      }
      const paragraph = chunk.querySelector('.transcript-text');
      return visible(paragraph) && speechText(paragraph) !== '';
    });
  };
  const incognitoCuesShown = () => {
    const lower = (content() ? content().textContent || '' : '').toLowerCase();
    return lower.includes('crimson') && lower.includes('valley');
  };
  const dialogImage = () => all('[role="dialog"] img')
    .find((img) => visible(img) && img.getAttribute('alt') === 'Screen visible around this transcript passage') || null;

  const snapshot = async () => {
    let imageRendered = false;
    let imageMatches = false;
    const image = badgeClicked ? dialogImage() : null;
    if (image && image.complete && image.naturalWidth > 0 && image.naturalHeight > 0) {
      imageRendered = image.naturalWidth === plan.imageWidth && image.naturalHeight === plan.imageHeight;
      const digest = await pngDigest(image.currentSrc || image.src || '');
      imageMatches = typeof plan.imageSha === 'string' && digest === plan.imageSha;
    }
    const count = text(testId('manual-screenshot-count'));
    return {
      startReady: enabled(testId('start-recording-button')),
      recordingControls: visible(testId('stop-recording-pill')) && visible(testId('manual-screenshot-button')),
      aiChecked: visible(aiSwitch()) && aiSwitch().getAttribute('aria-checked') === 'true',
      manualCount: /^[0-9]+$/.test(count) ? Number(count) : 0,
      transcriptVisible: (plan.step || 0) < 5 ? caseChunkVisible() : incognitoCuesShown(),
      summaryVisible: atlasSummaryShown(),
      imageRendered,
      imageMatches,
      errorVisible: pageErrorShown(),
    };
  };

  const report = async (step) => {
    const answer = await bridge.invoke('standalone_whole_monitor_fixture', { step, observed: await snapshot() });
    if (answer && typeof answer === 'object') plan = answer;
    return plan;
  };

  // Every 100 ms until the deadline; while a confirmed plan or the admitted welcome waits for the
  // welcome to go, it only waits.
  const until = async (check) => {
    while (Date.now() < deadline) {
      if (pageErrorShown()) fail('whole_monitor_error_visible');
      // The hook takes the welcome's Skip: asked only once the welcome may be taken.
      const hook = window.__quorvilStandaloneWelcomeReady;
      const held = (confirmedPlan || welcomeAdmitted) && typeof hook === 'function' && !hook();
      if (!held) {
        const result = await check();
        if (result) return result;
      }
      await sleep(100);
    }
    return fail('whole_monitor_driver_deadline');
  };
  // Sends the step until the native side confirms it, and keeps that plan.
  const checkpoint = (step) => until(async () => {
    const answer = await report(step);
    confirmedPlan = answer.ready === true;
    if (!confirmedPlan && step === 'ready' && !welcomeAdmitted && modes.includes(answer.mode) &&
        answer.step === 0 && answer.readback === false) {
      welcomeAdmitted = true;
    }
    return confirmedPlan;
  });

  // The representative transcript id of the one binding of a chunk's bindings attribute to the
  // plan's screenshot, or null when the attribute is not a sound list or binds it not once.
  const screenshotBinding = (raw, lineId, imageTranscriptId, imageFile) => {
    const id = (value) => typeof value === 'string' && value.length >= 1 && value.length <= 300 &&
      !/[\u0000-\u001f\u007f]/.test(value);
    const file = (value) => typeof value === 'string' && /^[0-9a-f]{64}\.png$/.test(value);
    if (typeof raw !== 'string' || raw.length > 65536) return null;
    let entries;
    try { entries = JSON.parse(raw); } catch (_) { return null; }
    if (!Array.isArray(entries) || entries.length < 1 || entries.length > 100) return null;
    const keys = 'imageFile,lineId,representativeTranscriptId,sourceTranscriptId';
    for (const entry of entries) {
      if (!entry || typeof entry !== 'object' || Array.isArray(entry) || Object.keys(entry).sort().join(',') !== keys ||
          entry.lineId !== lineId || !id(entry.lineId) || !id(entry.representativeTranscriptId) ||
          !id(entry.sourceTranscriptId) || !file(entry.imageFile)) {
        return null;
      }
    }
    const matching = entries.filter((entry) => entry.sourceTranscriptId === imageTranscriptId &&
                                               entry.imageFile === imageFile);
    return matching.length === 1 ? matching[0].representativeTranscriptId : null;
  };
  const bindingOf = (chunk) => screenshotBinding(chunk.getAttribute('data-visual-reference-bindings'),
                                                 chunk.getAttribute('data-transcript-id'), plan.imageTranscriptId,
                                                 plan.imageFile);
  const wholeWords = (node) => {
    const words = text(node).toLowerCase().split(/[^a-z]+/);
    return words.includes('crimson') && words.includes('valley');
  };

  const historyPart = async () => {
    if (!plainText(plan.sessionId, 256) || typeof plan.imageSha !== 'string' || !/^[0-9a-f]{64}$/.test(plan.imageSha) ||
        !imageFileName(plan.imageFile) || !plainText(plan.imageTranscriptId, 300)) {
      fail('whole_monitor_plan_invalid');
    }
    await openFromHistory(plan.sessionId, until, click);
    // A transcript stacked behind its toggle is expanded once; one shown whole has no toggle.
    let expanded = false;
    const badge = await until(() => {
      const toggle = all('.transcript-stack-toggle')
        .find((node) => enabled(node) && node.getAttribute('aria-label') === 'Show full transcript');
      if (!expanded && toggle) {
        expanded = true;
        click(toggle);
        return null;
      }
      const bound = all('.transcript-chunk')
        .filter((chunk) => visible(chunk) && wholeWords(chunk))
        .map((chunk) => ({ chunk, representative: bindingOf(chunk) }))
        .filter((found) => found.representative !== null);
      if (bound.length !== 1) return null;
      const buttons = all('button', bound[0].chunk)
        .filter((button) => enabled(button) && (button.getAttribute('aria-label') || '').startsWith('Screenshot ') &&
                            button.getAttribute('data-visual-transcript-id') === bound[0].representative &&
                            button.getAttribute('data-visual-image-file') === plan.imageFile);
      return buttons.length === 1 ? buttons[0] : null;
    });
    click(badge);
    badgeClicked = true;
    await until(async () => {
      const seen = await snapshot();
      return seen.imageRendered && seen.imageMatches && seen.summaryVisible;
    });
    await checkpoint('reloaded');
    await checkpoint('finish');
  };

  const recordingPart = async () => {
    if (plan.readback) fail('whole_monitor_plan_invalid');
    click(testId('start-recording-button'));
    await checkpoint('started');
    const toggle = await until(() => (visible(aiSwitch()) ? aiSwitch() : null));
    if (toggle.getAttribute('aria-checked') !== 'true') click(toggle);
    await checkpoint('ai_enabled');
    click(await until(() => (enabled(testId('manual-screenshot-button')) ? testId('manual-screenshot-button') : null)));
    await checkpoint('manual_saved');
    await checkpoint('before_speech');
    await checkpoint('restored');
    click(await until(() => (enabled(testId('stop-recording-pill')) ? testId('stop-recording-pill') : null)));
    await checkpoint('finished');
    window.location.reload();
  };

  let failSent = false;
  const sendFail = () => {
    if (failSent) return;
    failSent = true;
    report('fail').catch(() => {});
  };
  (async () => {
    await checkpoint('ready');
    if (!modes.includes(plan.mode) || (plan.step !== 1 && plan.step !== 9)) fail('whole_monitor_plan_invalid');
    if (plan.step === 9) await historyPart();
    else await recordingPart();
  })().catch(sendFail);
)JS";

}  // namespace

// The waits in the script share one deadline of 1,100,000 ms, a little over 18 minutes, counted
// from its start and not from each step. An unconfirmed `ready` answer can admit the welcome too,
// but only with a known mode, step 0 and readback false. What `transcriptVisible` means depends on
// the plan: below step 5 it needs a visible chunk of the plan's session with words in it, from
// step 5 on it needs both cue words in the chat content. Image checks stay false until the badge
// was clicked, so a dialog opened earlier cannot satisfy them.
std::string_view whole_monitor_driver_script() {
  // Built on the first call; C++ runs this initialiser once even when several threads arrive
  // together. The order of the three parts matters: the first declares `deadline`, `plan` and
  // `click`, which the last one reads, and the digest text in the middle becomes the value of
  // `pngDigest`, which `snapshot` calls. The parts are copied into std::string first because two
  // string views cannot be joined with `+`. A new part has to keep the JavaScript whole at each
  // seam, as the compiler sees only text here and a broken seam shows up when the page evaluates
  // it.
  static const std::string kScript =
      page_driver("__quorvilWholeMonitorDriver", std::string(kWholeMonitorDriver) + std::string(png_digest_script()) +
                                                      std::string(kWholeMonitorDriverBody));
  // The view points into the static string, so callers may keep it while the process runs; a view
  // of an ordinary local would dangle once this returns. Every call gives the same text. Session,
  // mode and step are not written into it but reach the script through the plan, which is why one
  // script serves both the recording pass and the history pass.
  return kScript;
}

}  // namespace quorvil::selfcheck
