// The page's only way to the native side: invoke a named command, listen to named events.
// The shell injects `window.__QUORVIL_IPC__` into the application's own pages; outside the
// shell (a plain browser, unit tests) every call fails with a clear message instead.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  metadata: { windowLabel: string; webviewLabel: string };
}

declare global {
  interface Window {
    __QUORVIL_IPC__?: NativeBridge;
  }
}

export const BRIDGE_UNAVAILABLE = "The native bridge is not available in this page";

export function nativeBridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUORVIL_IPC__;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(new Error(BRIDGE_UNAVAILABLE));
  return bridge.invoke(command, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(new Error(BRIDGE_UNAVAILABLE));
  return bridge.listen(event, handler as (payload: unknown) => void);
}

// The label of the window this page runs in. Outside the shell a "window" query parameter
// stands in for it, so that the development server can show every view.
export function currentWindowLabel(): string {
  const bridge = nativeBridge();
  if (bridge) return bridge.metadata.windowLabel;
  if (typeof window === "undefined") return "main";
  return new URLSearchParams(window.location.search).get("window") ?? "main";
}

// Errors arrive as JSON values, nearly always strings; this makes one readable line of any.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
