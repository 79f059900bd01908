import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { resetErrors, subscribeErrors, type ShownError } from "../../errors/errors";
import type { HandoffPreview, HandoffSelection } from "../../ipc/commands";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { TodoList } from "./TodoList";
import type { TodoItem } from "./todosModel";

const view = mountEachTest();
afterEach(() => resetErrors());
const el = (testid: string) => view.container.querySelector(`[data-testid="${testid}"]`) as HTMLInputElement | null;
const text = (testid: string) => el(testid)?.textContent ?? null;
const click = (testid: string) => act(async () => el(testid)!.click());

const CHANGED = "Meeting content or files changed; review the handoff again";
const todo = (id: string, extra: Partial<TodoItem> = {}): TodoItem => ({
  id,
  description: `Task ${id}`,
  status: "pending",
  priority: "medium",
  ...extra,
});

// The preview tells what it was asked, so each reading can be told apart.
const previewOf = (selection: HandoffSelection): HandoffPreview => ({
  reviewToken: `token-${selection.fileIds.join(",")}-${selection.includeSummary}`,
  brief: `# Brief\n${JSON.stringify(selection)}`,
  files: [
    { id: "f1", name: "plan.md", sourcePath: "/docs/plan.md", available: true },
    { id: "f2", name: "gone.txt", sourcePath: "/docs/gone.txt", available: false },
  ],
  warnings: ["Task 1 needs an unbound file: budget. Ask the user first."],
  taskWarnings: { b: ["Task 1 needs an unbound file: budget. Ask the user first."] },
  screenshotCount: 2,
});

function mount(answers: Record<string, Answer>) {
  const native = installFakeNative("chatbot", {
    preview_agent_handoff: ({ selection }) => previewOf(selection as HandoffSelection),
    get_agent_handoff_availability: () => [
      { id: "chatgpt", available: false, reason: "differentApp" },
      { id: "claude", available: true, reason: null },
    ],
    open_agent_handoff: () => null,
    ...answers,
  });
  act(() => view.root.render(<TodoList sessionId="m1" todos={[todo("a"), todo("b"), todo("c")]} language={null} />));
  return native;
}
const calls = (native: ReturnType<typeof mount>, command: string) =>
  native.calls.filter(([name]) => name === command).map(([, args]) => args);

describe("HandoffDialog", () => {
  it("hands the ticked to-dos off with the files and parts chosen, then opens the package", async () => {
    const native = mount({
      prepare_agent_handoff: () => ({ handoffId: "h-1", directory: "/m/handoffs/Review", briefPath: "/m/handoffs/Review/brief.md", phase: "prepared" }),
    });
    expect(el("todo-handoff")).toBeNull();
    for (const id of ["c", "b"]) await click(`todo-pick-${id}`);
    await click("todo-handoff");
    const first = { sessionId: "m1", includeSummary: true, todoIds: ["b", "c"], includeEvidence: true, fileIds: [], includeScreenshots: false };
    expect(calls(native, "preview_agent_handoff")).toEqual([{ selection: first }]);
    expect(text("handoff-brief")).toBe(previewOf(first).brief);
    expect(text("handoff-screenshot-count")).toBe("Saved screenshots that can go with it: 2");
    expect(el("handoff-file-f2")!.disabled).toBe(true);
    expect(el("handoff-file-f2")!.parentElement!.textContent).toBe("gone.txt (missing)");
    expect(text("handoff-warnings")).toBe("Task bTask 1 needs an unbound file: budget. Ask the user first.");

    await click("handoff-file-f1");
    await click("handoff-includeSummary");
    const chosen = { ...first, includeSummary: false, fileIds: ["f1"] };
    expect(calls(native, "preview_agent_handoff").at(-1)).toEqual({ selection: chosen });
    expect(text("handoff-brief")).toBe(previewOf(chosen).brief);

    await click("handoff-prepare");
    expect(calls(native, "prepare_agent_handoff")).toEqual([{ selection: chosen, reviewToken: "token-f1-false" }]);
    expect(text("handoff-prepared")).toContain("The hand-off folder is ready: /m/handoffs/Review");
    expect(text("handoff-destination-chatgpt")).toBe("ChatGPTAnother app handles its links");
    expect(el("handoff-open-chatgpt")).toBeNull();
    await click("handoff-open-claude");
    await click("handoff-show-folder");
    expect(calls(native, "open_agent_handoff")).toEqual([
      { sessionId: "m1", handoffId: "h-1", destination: "claude" },
      { sessionId: "m1", handoffId: "h-1", destination: "folder" },
    ]);
  });

  it("shows progress while preparing and every refusal in the error dialog, reading the meeting again", async () => {
    let refuse: (text: string) => void = () => undefined;
    const native = mount({
      prepare_agent_handoff: () => new Promise((_, reject) => (refuse = reject)),
    });
    let errors: ShownError[] = [];
    const stop = subscribeErrors((list) => (errors = list));
    await click("todo-pick-a");
    await click("todo-handoff");
    await click("handoff-prepare");
    expect(text("handoff-progress")).toBe("Preparing the hand-off folder…");
    expect(el("handoff-prepare")!.disabled).toBe(true);
    await act(async () => refuse(CHANGED));
    expect(errors.map((error) => error.message)).toEqual([CHANGED]);
    expect(text("handoff-progress")).toBeNull();
    expect(calls(native, "preview_agent_handoff")).toHaveLength(2);
    expect(el("handoff-prepare")!.disabled).toBe(false);
    stop();
  });
});
