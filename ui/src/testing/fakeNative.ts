// A native side for page tests: answers commands from a table, records every call, and lets
// a test send events to the page's listeners.
import { act } from "react";
import { vi } from "vitest";
import type { NativeBridge } from "../ipc/bridge";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeNative {
  bridge: NativeBridge;
  calls: Array<[string, unknown]>;
  emit(event: string, payload: unknown): Promise<void>;
}

export function installFakeNative(windowLabel: string, answers: Record<string, Answer>): FakeNative {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const calls: Array<[string, unknown]> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel, webviewLabel: windowLabel },
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)?.delete(handler);
    }),
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer((args ?? {}) as Record<string, unknown>);
    }),
  };
  window.__QUORVIL_IPC__ = bridge;
  return {
    bridge,
    calls,
    emit: async (event, payload) => {
      await act(async () => handlers.get(event)?.forEach((handler) => handler(payload)));
    },
  };
}

export async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}
