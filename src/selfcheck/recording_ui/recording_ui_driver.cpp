#include "selfcheck/recording_ui/recording_ui_driver.h"

#include <string>

namespace quorvil::selfcheck::recording_ui {
namespace {

// The round constants and the first hash are the fractional parts of the cube and square roots
// of the first primes, worked out once when the script starts.
constexpr std::string_view kSha256 = R"JS((() => {
  const fraction = (x) => ((x - Math.floor(x)) * 0x100000000) >>> 0;
  const rounds = [];
  const first = [];
  for (let candidate = 2; rounds.length < 64; candidate++) {
    let prime = true;
    for (let divisor = 2; divisor * divisor <= candidate; divisor++) {
      if (candidate % divisor === 0) { prime = false; break; }
    }
    if (!prime) continue;
    if (first.length < 8) first.push(fraction(Math.sqrt(candidate)));
    rounds.push(fraction(Math.cbrt(candidate)));
  }
  const rotate = (x, n) => (x >>> n) | (x << (32 - n));
  return (bytes) => {
    const length = bytes.length;
    const padded = new Uint8Array((((length + 8) >> 6) + 1) << 6);
    padded.set(bytes);
    padded[length] = 0x80;
    const view = new DataView(padded.buffer);
    view.setUint32(padded.length - 8, Math.floor(length / 0x20000000));
    view.setUint32(padded.length - 4, (length * 8) >>> 0);
    const hash = Uint32Array.from(first);
    const words = new Uint32Array(64);
    for (let offset = 0; offset < padded.length; offset += 64) {
      for (let i = 0; i < 16; i++) words[i] = view.getUint32(offset + i * 4);
      for (let i = 16; i < 64; i++) {
        const early = words[i - 15];
        const late = words[i - 2];
        words[i] = words[i - 16] + (rotate(early, 7) ^ rotate(early, 18) ^ (early >>> 3)) + words[i - 7] +
          (rotate(late, 17) ^ rotate(late, 19) ^ (late >>> 10));
      }
      let [a, b, c, d, e, f, g, h] = hash;
      for (let i = 0; i < 64; i++) {
        const t1 = (h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + rounds[i] + words[i]) >>> 0;
        const t2 = ((rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
        h = g;
        g = f;
        f = e;
        e = (d + t1) >>> 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) >>> 0;
      }
      [a, b, c, d, e, f, g, h].forEach((value, i) => { hash[i] += value; });
    }
    return Array.from(hash, (value) => value.toString(16).padStart(8, '0')).join('');
  };
})())JS";

// Evaluated as the body of a function in the chat window's page, after the welcome prerequisite;
// the built-in digest goes between the two halves.
constexpr std::string_view kDriverHead = R"JS(
// Sealed mounted controls only. No test IPC performs a business action.
(() => {
  if (window.__quorvilRecordingUiDriver) return;
  window.__quorvilRecordingUiDriver = true;
  const bridge = window.__QUORVIL_IPC__;
  const deadline = Date.now() + 1100000;
  const builtInSha256 = )JS";

constexpr std::string_view kDriverBody = R"JS(;
  const command = 'standalone_recording_ui_fixture';
  const modes = ['recording-ui', 'recording-ui-system'];
  const screenshotAlt = 'Screen visible around this transcript passage';
  const pngPrefix = 'data:image/png;base64,';
  let plan = { ready: false };
  let welcomeAdmitted = false;
  let badgeClicked = false;
  let failureSent = false;
  const digests = new Map();

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const fail = (code) => { throw new Error(code); };
  const all = (selector, root = document) => Array.from(root.querySelectorAll(selector));
  const visible = (node) => !!node && node.getClientRects().length > 0;
  const enabled = (node) => visible(node) && !node.disabled && node.getAttribute('aria-disabled') !== 'true';
  const text = (node) => (node ? node.textContent || '' : '').replace(/\s+/g, ' ').trim();
  const byTestId = (id) => all(`[data-testid="${id}"]`);
  const control = (id) => { const nodes = byTestId(id); return nodes.find(visible) || nodes[0] || null; };
  const shown = (id) => byTestId(id).some(visible);
  const hasWords = (node, words) => { const value = text(node).toLowerCase(); return words.every((word) => value.includes(word)); };

  const errorVisible = () => shown('error-dialog') || shown('error-boundary-fallback') ||
    all('[role="alert"]').some((node) => visible(node) && /error|failed|denied|could not/i.test(text(node)));
  const aiSwitch = () => control('recording-ai-screenshots-switch');
  const aiChecked = () => visible(aiSwitch()) && aiSwitch().getAttribute('aria-checked') === 'true';
  const pauseButton = () => control('pause-resume-recording-button');
  const manualCount = () => {
    const value = text(control('manual-screenshot-count'));
    return /^[0-9]{1,9}$/.test(value) ? Number(value) : 0;
  };
  // The summary as an assistant message gives it, or as the meeting's summary section shows it.
  const summaryVisible = () => all('.aui-assistant-message-root .quorvil-markdown, .meetings-summary .quorvil-markdown')
    .some((node) => visible(node) && /\batlas\b/i.test(text(node)));
  const dialogImage = () => all('[role="dialog"] img, dialog img')
    .find((node) => visible(node) && node.getAttribute('alt') === screenshotAlt) || null;

  // The lowercase hexadecimal SHA-256 of a PNG shown from a data address; null for any other
  // source, one too long, or one that does not decode.
  const hexOf = (buffer) => Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
  const sha256 = async (bytes) => {
    const subtle = window.crypto && window.crypto.subtle;
    if (subtle && typeof subtle.digest === 'function') {
      try {
        return hexOf(await subtle.digest('SHA-256', bytes));
      } catch (_) {
        // A page without the service's secure context: the built-in digest is the same.
      }
    }
    return builtInSha256(bytes);
  };
  const pngDigest = async (source) => {
    if (typeof source !== 'string' || !source.startsWith(pngPrefix) || source.length > 6 * 1024 * 1024) return null;
    let binary;
    try {
      binary = atob(source.slice(pngPrefix.length));
    } catch (_) {
      return null;
    }
    if (binary.length > 4 * 1024 * 1024) return null;
    return sha256(Uint8Array.from(binary, (character) => character.charCodeAt(0)));
  };
  const digestOf = (source) => {
    if (!digests.has(source)) digests.set(source, pngDigest(source));
    return digests.get(source);
  };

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
      summaryVisible: summaryVisible(),
      imageRendered: !!image && image.complete && image.naturalWidth === 640 && image.naturalHeight === 480,
      imageMatches: digest !== null && digest === plan.imageSha,
      errorVisible: errorVisible(),
    };
  };

  // Polls every 100 ms until the deadline; only waits while the first-run welcome is being taken.
  const until = async (check) => {
    while (Date.now() < deadline) {
      const welcome = window.__quorvilStandaloneWelcomeReady;
      const held = (plan.ready === true || welcomeAdmitted) && typeof welcome === 'function' && !welcome();
      if (!held) {
        if (errorVisible()) fail('recording_ui_error_visible');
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

  const click = (node) => {
    if (!enabled(node)) fail('recording_ui_control_unavailable');
    node.scrollIntoView({ block: 'nearest' });
    node.click();
  };

  const historyRow = () => byTestId('session-history-row')
    .find((row) => enabled(row) && row.getAttribute('data-session-id') === plan.sessionId) || null;
  const screenshotBadge = (chunk) => all('button', chunk).find((button) =>
    enabled(button) && (button.getAttribute('aria-label') || text(button)).startsWith('Screenshot ')) || null;

  // The meeting reopened from the history, its full transcript shown once and the screenshot of
  // the passage after the resume opened large.
  const reopen = async () => {
    if (typeof plan.sessionId !== 'string' || plan.sessionId === '' || typeof plan.imageSha !== 'string' ||
        !/^[0-9a-f]{64}$/.test(plan.imageSha)) {
      fail('recording_ui_history_plan_invalid');
    }
    const entry = await until(() => {
      const button = control('header-history-button');
      return historyRow() || (enabled(button) ? button : null);
    });
    if (entry !== historyRow()) click(entry);
    click(await until(historyRow));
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
})();
)JS";

}  // namespace

std::string_view recording_ui_driver_script() {
  static const std::string kScript = std::string(kDriverHead) + std::string(kSha256) + std::string(kDriverBody);
  return kScript;
}

std::string_view built_in_sha256_script() { return kSha256; }

}  // namespace quorvil::selfcheck::recording_ui
