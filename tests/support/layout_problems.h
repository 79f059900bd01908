// A page probe for desktop tests: the texts of a window that a person cannot read whole.
#pragma once

#include <string>

namespace quorvil::testing {

// Every text or framed box under `root` that is cut off or flush against the window's side,
// as "<problem>: <text or class>". A select shows its chosen option and an empty input its placeholder:
// they count as cut when the text is wider than the box leaves room for (its padding and,
// for a select, the arrow).
inline std::string layout_problems(const std::string& root) {
  return "const root = document.querySelector('" + root + "');" + R"(
    const problems = [];
    const canvas = document.createElement('canvas').getContext('2d');
    const width = (el, text) => {
      const style = getComputedStyle(el);
      canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      return canvas.measureText(text).width;
    };
    const room = (el, arrow) => {
      const style = getComputedStyle(el);
      return el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - arrow;
    };
    for (const el of root.querySelectorAll('select')) {
      const text = el.selectedOptions[0]?.textContent ?? '';
      if (width(el, text) > room(el, 16)) problems.push('cut: ' + text);
    }
    for (const el of root.querySelectorAll('input[type="text"], input:not([type])')) {
      if (!el.value && el.placeholder && width(el, el.placeholder) > room(el, 0)) problems.push('cut: ' + el.placeholder);
    }
    // A framed box (a card, a notice) keeps off the window's sides too; bands that only
    // colour the background may span the window.
    for (const el of root.querySelectorAll('*')) {
      const style = getComputedStyle(el);
      if (parseFloat(style.borderLeftWidth) === 0 || style.position === 'fixed') continue;
      const box = el.getBoundingClientRect();
      if (box.width > 0 && (box.left < 4 || box.right > window.innerWidth - 4)) {
        problems.push('framed at the edge: ' + el.className);
      }
    }
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || node.parentElement.closest('select, option')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const box of range.getClientRects()) {
        if (box.width === 0) continue;
        if (box.left < 8 || box.right > window.innerWidth - 8) problems.push('at the edge: ' + node.textContent.trim());
      }
      const el = node.parentElement;
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible') {
        problems.push('cut: ' + node.textContent.trim());
      }
    }
    return problems;)";
}

}  // namespace quorvil::testing
