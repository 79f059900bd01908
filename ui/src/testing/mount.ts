// A fresh container and React root for each test of a file, unmounted and removed after it
// together with the fake native side; `cleanup` resets what else the file's views keep.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountedView {
  container: HTMLDivElement;
  root: Root;
}

export function mountEachTest(cleanup?: () => void): MountedView {
  const view = {} as MountedView;
  beforeEach(() => {
    view.container = document.createElement("div");
    document.body.appendChild(view.container);
    view.root = createRoot(view.container);
  });
  afterEach(() => {
    act(() => view.root.unmount());
    view.container.remove();
    cleanup?.();
    delete window.__QUORVIL_IPC__;
  });
  return view;
}
