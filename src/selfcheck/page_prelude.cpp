#include "selfcheck/page_prelude.h"

namespace quorvil::selfcheck {
namespace {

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
)JS";

}  // namespace

std::string with_page_prelude(std::string_view driver) {
  std::string script = "\n{";
  script += kPagePrelude;
  script += driver;
  script += "}\n";
  return script;
}

}  // namespace quorvil::selfcheck
