import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../../ipc/bridge";
import { installFakeNative } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { AttachmentTray } from "./AttachmentTray";
import { pathsFromUriList, pendingPayload } from "./attachmentTray";

const view = mountEachTest();

function fakeNative(fail?: string) {
  const calls: Array<[string, unknown]> = [];
  const bridge: NativeBridge = {
    metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
    listen: vi.fn(async () => () => {}),
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      if (fail) throw fail;
      return null;
    }) as NativeBridge["invoke"],
  };
  window.__QUORVIL_IPC__ = bridge;
  return calls;
}

const cards = () => Array.from(view.container.querySelectorAll('[data-testid="context-file-card"]')).map((c) => c.textContent);

function dataTransfer(uriList: string, files: File[] = []) {
  return { getData: (type: string) => (type === "text/uri-list" ? uriList : ""), files } as unknown as DataTransfer;
}

async function drop(transfer: DataTransfer) {
  const tray = view.container.querySelector('.meetings-tray')!;
  const event = new Event("drop", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: transfer });
  await act(async () => {
    tray.dispatchEvent(event);
  });
}

async function paste(transfer: DataTransfer) {
  const tray = view.container.querySelector('.meetings-tray')!;
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: transfer });
  await act(async () => {
    tray.dispatchEvent(event);
  });
}

describe("pathsFromUriList", () => {
  it("reads local file URIs and skips comments and other schemes", () => {
    expect(
      pathsFromUriList("# from the file manager\r\nfile:///home/ada/Q3%20plan.docx\r\nhttps://x.test/a\r\nfile://localhost/tmp/b.txt\nnot a uri\nfile://other/c"),
    ).toEqual(["/home/ada/Q3 plan.docx", "/tmp/b.txt"]);
  });
});

describe("AttachmentTray", () => {
  it("keeps dropped files as cards, adds them to the context files, and removes a card", async () => {
    const calls = fakeNative();
    await act(async () => view.root.render(<AttachmentTray language="en" />));
    await drop(dataTransfer("file:///home/ada/plan.docx\nfile:///home/ada/budget.xlsx"));
    expect(cards()).toEqual(["plan.docx×", "budget.xlsx×"]);
    expect(calls).toEqual([["add_context_files", { paths: ["/home/ada/plan.docx", "/home/ada/budget.xlsx"] }]]);
    await act(async () => (view.container.querySelector('[aria-label="Remove plan.docx"]') as HTMLButtonElement).click());
    expect(cards()).toEqual(["budget.xlsx×"]);
  });

  it("keeps pasted pictures and files inline with the picture's thumbnail, and says a failed context-file change", async () => {
    const native = installFakeNative("chatbot", {
      add_context_files: () => {
        throw "Storage error: IO error: Permission denied";
      },
    });
    let items: Parameters<typeof pendingPayload>[0] = [];
    const render = () => view.root.render(<AttachmentTray language="en" items={items} onChange={(next) => { items = next; render(); }} />);
    await act(async () => render());
    await paste(dataTransfer("", [new File(["png"], "image.png", { type: "image/png" }), new File(["pdf"], "terms.pdf", { type: "application/pdf" })]));
    await vi.waitFor(() => expect(cards()).toEqual(["image.png×", "terms.pdf×"]));
    expect(view.container.querySelector(".meetings-tray img")?.getAttribute("src")).toBe("data:image/png;base64,cG5n");
    expect(pendingPayload(items)).toEqual({
      filePaths: [],
      attachments: [
        { name: "image.png", contentType: "image/png", dataUrl: "data:image/png;base64,cG5n" },
        { name: "terms.pdf", contentType: "application/pdf", dataUrl: "data:application/pdf;base64,cGRm" },
      ],
    });
    expect(native.calls).toEqual([]);
    await drop(dataTransfer("file:///home/ada/plan.docx"));
    await vi.waitFor(() => expect(view.container.querySelector(".meetings-tray-error")?.textContent).toBe("Storage error: IO error: Permission denied"));
    expect(pendingPayload(items).filePaths).toEqual(["/home/ada/plan.docx"]);
  });

  it("adds picked files and files copied in a file manager as cards only, and says a failed pick", async () => {
    const calls: string[] = [];
    const answers: Record<string, unknown> = {
      pick_files: ["/home/ada/a.pdf", "/home/ada/b.md"],
      read_clipboard_file_paths: ["/home/ada/copied.txt"],
    };
    window.__QUORVIL_IPC__ = {
      metadata: { windowLabel: "chatbot", webviewLabel: "chatbot" },
      listen: vi.fn(async () => () => {}),
      invoke: vi.fn(async (command: string) => {
        calls.push(command);
        if (!(command in answers)) throw `no answer for ${command}`;
        if (answers[command] instanceof Error) throw (answers[command] as Error).message;
        return answers[command];
      }) as NativeBridge["invoke"],
    };
    let items: Parameters<typeof pendingPayload>[0] = [];
    const render = () => view.root.render(<AttachmentTray language="en" items={items} onChange={(next) => { items = next; render(); }} />);
    await act(async () => render());
    const pick = () => view.container.querySelector(".meetings-tray-pick") as HTMLButtonElement;
    expect(pick().textContent).toBe("Pick files");
    await act(async () => pick().click());
    expect(cards()).toEqual(["a.pdf×", "b.md×"]);
    await paste(dataTransfer(""));
    await vi.waitFor(() => expect(cards()).toEqual(["a.pdf×", "b.md×", "copied.txt×"]));
    expect(pendingPayload(items).filePaths).toEqual(["/home/ada/a.pdf", "/home/ada/b.md", "/home/ada/copied.txt"]);
    expect(calls).toEqual(["pick_files", "read_clipboard_file_paths"]);

    answers.pick_files = [];
    await act(async () => pick().click());
    expect(cards()).toHaveLength(3);
    answers.pick_files = new Error("the open panel could not be shown");
    await act(async () => pick().click());
    expect(view.container.querySelector(".meetings-tray-error")?.textContent).toBe("the open panel could not be shown");
    expect(view.container.querySelector(".meetings-tray-error")?.classList.contains("text-destructive")).toBe(true);
    expect(cards()).toHaveLength(3);
  });

  it("keeps one card per file however often it is picked or dropped, each card naming its path", async () => {
    const picked = ["/home/ada/a.docx", "/home/ada/b.xlsx", "/home/ada/a.docx"];
    installFakeNative("chatbot", { pick_files: () => picked, add_context_files: () => null });
    let items: Parameters<typeof pendingPayload>[0] = [];
    const render = () => view.root.render(<AttachmentTray language="en" items={items} onChange={(next) => { items = next; render(); }} />);
    await act(async () => render());
    const attach = () => view.container.querySelector(".aui-composer-add-attachment") as HTMLButtonElement;
    const waiting = () =>
      Array.from(view.container.querySelectorAll('.aui-composer-attachments [data-testid="context-file-card"]')).map((card) =>
        card.getAttribute("data-file-path"),
      );
    await act(async () => attach().click());
    expect(waiting()).toEqual(["/home/ada/a.docx", "/home/ada/b.xlsx"]);
    await drop(dataTransfer("file:///home/ada/b.xlsx\nfile:///home/ada/c.pdf"));
    expect(waiting()).toEqual(["/home/ada/a.docx", "/home/ada/b.xlsx", "/home/ada/c.pdf"]);
    await act(async () => attach().click());
    expect(waiting()).toEqual(["/home/ada/a.docx", "/home/ada/b.xlsx", "/home/ada/c.pdf"]);
    await paste(dataTransfer("", [new File(["png"], "image.png", { type: "image/png" })]));
    await vi.waitFor(() => expect(cards()).toHaveLength(4));
    expect(waiting()).toEqual(["/home/ada/a.docx", "/home/ada/b.xlsx", "/home/ada/c.pdf", null]);
    expect(pendingPayload(items).filePaths).toEqual(["/home/ada/a.docx", "/home/ada/b.xlsx", "/home/ada/c.pdf"]);
  });
});
