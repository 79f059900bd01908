// The parts of the widget its page draws now, handed to the shell: where the widget's window
// cannot be drawn transparent whole (its pages drawn on the CPU, where each change of a
// transparent page is laid over the view's previous picture and a ring the page stops drawing
// stays), the window is drawn opaque and shows only these parts. The orb, the record dot and
// the square are discs, the recorded time and an error note their boxes; the recording ring
// and the dot's glow lie 3 px around them, the orb grows by a twentieth under the pointer.
import { useEffect } from "react";
import { errorText } from "../ipc/bridge";
import { setWidgetShape } from "../ipc/commands";

export type ShapePart = [left: number, top: number, width: number, height: number];

const RING = 3;
const HOVER_SCALE = 1.05;

// A disc as one rectangle a pixel row, each row as wide as the disc is across its middle.
export function discRows(cx: number, cy: number, radius: number): ShapePart[] {
  const rows: ShapePart[] = [];
  for (let y = Math.floor(cy - radius); y < Math.ceil(cy + radius); y++) {
    const across = y + 0.5 - cy;
    const half = Math.sqrt(Math.max(0, radius * radius - across * across));
    if (half <= 0) continue;
    const left = Math.floor(cx - half);
    rows.push([left, y, Math.ceil(cx + half) - left, 1]);
  }
  return rows;
}

function box(element: Element): ShapePart {
  const r = element.getBoundingClientRect();
  const left = Math.floor(r.left);
  const top = Math.floor(r.top);
  return [left, top, Math.ceil(r.right) - left, Math.ceil(r.bottom) - top];
}

// A disc drawn by `element` (its layout size, not a transform caught midway), with `around`
// more on every side.
function disc(element: HTMLElement, scale: number, around: number): ShapePart[] {
  const r = element.getBoundingClientRect();
  return discRows(r.left + r.width / 2, r.top + r.height / 2, (element.offsetWidth / 2) * scale + around);
}

export function widgetShape(root: ParentNode): ShapePart[] {
  const parts: ShapePart[] = [];
  const orb = root.querySelector<HTMLElement>(".widget-orb");
  if (orb) {
    const ring = orb.classList.contains("is-recording") ? RING : 0;
    parts.push(...disc(orb, orb.matches(":hover") ? HOVER_SCALE : 1, ring));
  }
  const dot = root.querySelector<HTMLElement>(".widget-record");
  if (dot) parts.push(...disc(dot, 1, dot.classList.contains("recording") ? RING : 0));
  const square = root.querySelector<HTMLElement>(".widget-finish");
  if (square) parts.push(...disc(square, 1, 0));
  for (const element of root.querySelectorAll(".widget-elapsed, .error-dialog")) parts.push(box(element));
  return parts;
}

// Hands the shape to the shell whenever it changes: the window's view is given its size (it
// may be laid out at another before), an element or a class of the page changes, or the
// pointer comes onto the orb or leaves it.
export function useWidgetShape() {
  useEffect(() => {
    let sent = "";
    let warned = false;
    const send = () => {
      const parts = widgetShape(document);
      const text = JSON.stringify(parts);
      if (text === sent) return;
      sent = text;
      setWidgetShape(parts).catch((error) => {
        if (!warned) console.warn("widget shape not set", errorText(error));
        warned = true;
      });
    };
    const changes = new MutationObserver(send);
    changes.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(send);
    resized?.observe(document.documentElement);
    document.addEventListener("pointerover", send);
    document.addEventListener("pointerout", send);
    send();
    return () => {
      changes.disconnect();
      resized?.disconnect();
      document.removeEventListener("pointerover", send);
      document.removeEventListener("pointerout", send);
    };
  }, []);
}
