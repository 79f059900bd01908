import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { mountEachTest } from "../../testing/mount";
import { ContextFiles } from "./ContextFiles";

const view = mountEachTest();

const SAVED = "/run/user/1000/quorvil-pasted/Screenshot 2026-03-01 100000.png";
const png = () => new File(["png"], "image.png", { type: "image/png" });

function clipboard(uriList: string, files: File[] = []) {
  return { getData: (type: string) => (type === "text/uri-list" ? uriList : ""), files } as unknown as DataTransfer;
}

async function paste(transfer: DataTransfer) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: transfer });
  await act(async () => {
    view.container.querySelector(".meetings-context")!.dispatchEvent(event);
  });
}

// The asynchronous clipboard of the web view, where a system clipboard's picture is read.
function systemClipboard(read: () => Promise<unknown[]>) {
  Object.defineProperty(navigator, "clipboard", { value: { read }, configurable: true });
  return () => Reflect.deleteProperty(navigator, "clipboard");
}
const systemPicture = async () => [{ types: ["text/plain", "image/png"], getType: async () => new Blob(["png"], { type: "image/png" }) }];

const shownError = () => view.container.querySelector('[data-testid="context-files-error"]')?.textContent ?? null;

describe("ContextFiles", () => {
  const added: Answer = () => ({ success: true, data: [] });
  const cases: Array<{
    name: string;
    transfer: () => DataTransfer;
    system?: () => Promise<unknown[]>;
    answers: Record<string, Answer>;
    calls: Array<[string, unknown]>;
    error: string | null;
  }> = [
    {
      name: "files of the page's own uri list",
      transfer: () => clipboard("file:///home/ada/plan.md\r\nhttps://x.test/a"),
      answers: { add_context_files: added },
      calls: [["add_context_files", { paths: ["/home/ada/plan.md"] }]],
      error: null,
    },
    {
      name: "files copied in a file manager",
      transfer: () => clipboard(""),
      answers: { read_clipboard_file_paths: () => ["/home/ada/a.txt", "/home/ada/b.pdf"], add_context_files: added },
      calls: [["read_clipboard_file_paths", {}], ["add_context_files", { paths: ["/home/ada/a.txt", "/home/ada/b.pdf"] }]],
      error: null,
    },
    {
      name: "a clipboard without files",
      transfer: () => clipboard(""),
      answers: { read_clipboard_file_paths: () => [] },
      calls: [["read_clipboard_file_paths", {}]],
      error: null,
    },
    {
      name: "a clipboard that cannot be read",
      transfer: () => clipboard(""),
      answers: { read_clipboard_file_paths: () => { throw "The clipboard is not available"; } },
      calls: [["read_clipboard_file_paths", {}]],
      error: "The clipboard is not available",
    },
    {
      name: "a pasted picture",
      transfer: () => clipboard("", [png()]),
      answers: { save_pasted_image: () => SAVED, add_context_files: added, read_image_as_data_url: () => "data:image/png;base64,cG5n" },
      calls: [["save_pasted_image", { dataUrl: "data:image/png;base64,cG5n" }], ["add_context_files", { paths: [SAVED] }]],
      error: null,
    },
    {
      name: "a picture on the system clipboard, which the paste event does not carry",
      transfer: () => clipboard(""),
      system: systemPicture,
      answers: { read_clipboard_file_paths: () => [], save_pasted_image: () => SAVED, add_context_files: added, read_image_as_data_url: () => "data:image/png;base64,cG5n" },
      calls: [["read_clipboard_file_paths", {}], ["save_pasted_image", { dataUrl: "data:image/png;base64,cG5n" }], ["add_context_files", { paths: [SAVED] }]],
      error: null,
    },
    {
      name: "a system clipboard that refuses to be read",
      transfer: () => clipboard(""),
      system: async () => {
        throw new Error("Clipboard access denied");
      },
      answers: { read_clipboard_file_paths: () => [] },
      calls: [["read_clipboard_file_paths", {}]],
      error: "Clipboard access denied",
    },
    {
      name: "a picture that cannot be saved beside another pasted file",
      transfer: () => clipboard("", [new File(["tif"], "scan.tiff", { type: "image/tiff" }), new File(["pdf"], "terms.pdf", { type: "application/pdf" })]),
      answers: { save_pasted_image: () => { throw "Unsupported pasted image type: image/tiff"; } },
      calls: [["save_pasted_image", { dataUrl: "data:image/tiff;base64,dGlm" }]],
      error: "Unsupported pasted image type: image/tiff\nterms.pdf cannot be attached here: paste a picture or files copied in the file manager.",
    },
    {
      name: "files the meeting refuses",
      transfer: () => clipboard("file:///home/ada/plan.md"),
      answers: { add_context_files: () => ({ success: false, error: "No active session" }) },
      calls: [["add_context_files", { paths: ["/home/ada/plan.md"] }]],
      error: "No active session",
    },
  ];
  it.each(cases)("attaches what a paste brings: $name", async ({ transfer, system, answers, calls, error }) => {
    const native = installFakeNative("chatbot", answers);
    const restore = system ? systemClipboard(system) : () => true;
    try {
      await act(async () => view.root.render(<ContextFiles files={[]} applied={false} remove={() => {}} language="en" />));
      await paste(transfer());
      await vi.waitFor(() => expect(native.calls).toEqual(calls));
      await vi.waitFor(() => expect(shownError()).toBe(error));
    } finally {
      restore();
    }
  });

  it("shows a picture's thumbnail, says why another cannot be previewed, and reads no other file", async () => {
    const native = installFakeNative("chatbot", {
      read_image_as_data_url: ({ path }) => {
        if (path === "/home/ada/big.PNG") throw "Image too large to preview: 26214401 bytes";
        return "data:image/jpeg;base64,/9j/";
      },
    });
    const remove = vi.fn();
    await act(async () =>
      view.root.render(<ContextFiles files={["/home/ada/photo.jpg", "/home/ada/big.PNG", "/home/ada/notes.txt"]} applied={false} remove={remove} language="de" />),
    );
    await vi.waitFor(() => expect(view.container.querySelector('[data-testid="file-preview-error"]')?.textContent).toBe(
      "Keine Vorschau von big.PNG: Image too large to preview: 26214401 bytes",
    ));
    const thumbnails = [...view.container.querySelectorAll("img.file-preview")];
    expect(thumbnails.map((img) => [img.getAttribute("src"), img.getAttribute("alt")])).toEqual([["data:image/jpeg;base64,/9j/", "Vorschau von photo.jpg"]]);
    expect(native.calls.map(([, args]) => args)).toEqual([{ path: "/home/ada/photo.jpg" }, { path: "/home/ada/big.PNG" }]);
    await act(async () => (view.container.querySelectorAll(".meetings-context-remove")[2] as HTMLButtonElement).click());
    expect(remove).toHaveBeenCalledWith("/home/ada/notes.txt");
  });
});
