// "Export to Word" of an opened meeting: its summary or its transcript written as a Word
// document into the meeting's "output" folder; the written file's name and folder with a way
// to show it in the file manager (a desktop that cannot show it says so there, plainly above the
// opener's text), or the failure's own text, is shown beside the control. A
// rename of the meeting takes that line away: the file of the old title is no longer the
// meeting's export under its new one.
import { useEffect, useState } from "react";
import { PlainErrorText } from "../../errors/PlainErrorText";
import { errorText } from "../../ipc/bridge";
import { revealInFolder } from "../../ipc/commands";
import { exportMeetingDocx, unwrap, type WordExportKind } from "./meetingsApi";
import { meetingsText } from "./meetingsText";

// The folder part of a written file's path.
function folderOf(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : path;
}

type ExportStatus =
  | { status: "idle" }
  | { status: "running" }
  | { status: "written"; name: string; path: string }
  | { status: "failed"; error: string };

export function WordExport({
  sessionId,
  title,
  language = null,
}: {
  sessionId: string;
  title: string;
  language?: string | null;
}) {
  const t = meetingsText(language);
  const [kind, setKind] = useState<WordExportKind>("summary");
  const [state, setState] = useState<ExportStatus>({ status: "idle" });
  // Why the written file could not be shown in its folder (no file manager, say), or "".
  const [showError, setShowError] = useState("");
  useEffect(() => setState((s) => (s.status === "running" ? s : { status: "idle" })), [title]);
  useEffect(() => setShowError(""), [state]);
  const show = async (path: string) => {
    setShowError("");
    try {
      await revealInFolder(path);
    } catch (error) {
      setShowError(errorText(error));
    }
  };
  const run = async () => {
    setState({ status: "running" });
    try {
      const file = unwrap(await exportMeetingDocx(sessionId, kind));
      setState({ status: "written", name: file.name, path: file.path });
    } catch (error) {
      setState({ status: "failed", error: errorText(error) });
    }
  };
  return (
    <div className="meetings-word-export">
      <select
        aria-label={t("export.kindLabel")}
        className="meetings-export-kind"
        value={kind}
        disabled={state.status === "running"}
        onChange={(event) => setKind(event.target.value as WordExportKind)}>
        <option value="summary">{t("export.summary")}</option>
        <option value="transcript">{t("export.transcript")}</option>
      </select>
      <button
        type="button"
        className="meetings-export-button"
        disabled={state.status === "running"}
        onClick={() => void run()}>
        {t("export.button")}
      </button>
      {state.status === "running" ? (
        <span className="muted meetings-export-progress" role="status">
          {t("export.running")}
        </span>
      ) : null}
      {state.status === "written" ? (
        <span className="meetings-export-written">
          <span className="meetings-export-result" role="status">
            {t("export.saved", { name: state.name, folder: folderOf(state.path) })}
          </span>
          <button
            type="button"
            className="meetings-export-show"
            onClick={() => void show(state.path)}>
            {t("export.show")}
          </button>
          {showError ? (
            <span className="error meetings-export-show-error" role="alert">
              <PlainErrorText message={showError} language={language} />
            </span>
          ) : null}
        </span>
      ) : null}
      {state.status === "failed" ? (
        <span className="error meetings-export-error" role="alert">
          {state.error}
        </span>
      ) : null}
    </div>
  );
}
