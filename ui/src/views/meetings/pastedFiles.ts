// What a paste brings to a list of files, for the meeting's context files and the composer's
// tray alike: the paths of files copied in a file manager (the page's own "text/uri-list",
// else the native clipboard's, which a file manager's copy reaches only), and the pasted files
// themselves. The context files keep only paths, so for them pictures are saved by the native
// side as screenshot files; the composer sends pasted files inline, so they come back as they
// are. Every failure comes back as its text.
import { translate } from "../../i18n/catalogs";
import { errorText, invoke } from "../../ipc/bridge";
import { pathsFromUriList, readAsDataUrl } from "./attachmentTray";

export interface PastedFiles {
  paths: string[];
  others: File[];
  errors: string[];
}

// The clipboard's content is only readable while its event is handled: it is taken at once.
export function readPaste(data: DataTransfer, language: string | null, pictures: "saved" | "inline"): Promise<PastedFiles> {
  const listed = pathsFromUriList(data.getData("text/uri-list"));
  const files = [...data.files];
  if (listed.length > 0) return Promise.resolve({ paths: listed, others: [], errors: [] });
  if (files.length > 0) return pastedFiles(files, language, pictures);
  const clipboard = clipboardPictures();
  return copiedPaths().then(async (copied) => {
    if (copied.paths.length > 0) return copied;
    const { found, errors } = await clipboard;
    const pasted = await pastedFiles(found, language, pictures);
    return { ...pasted, errors: [...copied.errors, ...errors, ...pasted.errors] };
  });
}

function pastedFiles(files: File[], language: string | null, pictures: "saved" | "inline"): Promise<PastedFiles> {
  if (pictures === "inline") return Promise.resolve({ paths: [], others: files, errors: [] });
  return savedPictures(files, language);
}

// The web view hands a paste event no picture of the system clipboard (a screenshot tool's
// copy, say); the asynchronous clipboard, asked while the event is handled, has it.
async function clipboardPictures(): Promise<{ found: File[]; errors: string[] }> {
  if (typeof navigator.clipboard?.read !== "function") return { found: [], errors: [] };
  const found: File[] = [];
  try {
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find((candidate) => candidate.startsWith("image/"));
      if (type) found.push(new File([await item.getType(type)], `image.${type.slice("image/".length)}`, { type }));
    }
  } catch (failure) {
    return { found, errors: [errorText(failure)] };
  }
  return { found, errors: [] };
}

async function copiedPaths(): Promise<PastedFiles> {
  try {
    return { paths: await invoke<string[]>("read_clipboard_file_paths"), others: [], errors: [] };
  } catch (failure) {
    return { paths: [], others: [], errors: [errorText(failure)] };
  }
}

async function savedPictures(files: File[], language: string | null): Promise<PastedFiles> {
  const pasted: PastedFiles = { paths: [], others: [], errors: [] };
  for (const file of files) {
    if (!file.type.startsWith("image/")) {
      pasted.others.push(file);
      continue;
    }
    let dataUrl: string;
    try {
      dataUrl = await readAsDataUrl(file);
    } catch (failure) {
      pasted.errors.push(translate(language, "thread.trayReadFailed", { name: file.name, error: errorText(failure) }));
      continue;
    }
    try {
      pasted.paths.push(await invoke<string>("save_pasted_image", { dataUrl }));
    } catch (failure) {
      pasted.errors.push(errorText(failure));
    }
  }
  return pasted;
}
