// The chat window's import: a file picked in the open panel becomes a meeting. While it runs
// the control shows the import's progress; its failures reach the error dialog (the failed
// answer and the native "error" events). In developer mode it offers the screenshot test.
import { useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { errorText, listen } from "../ipc/bridge";
import { importRecording, pickAudioFile } from "../ipc/commands";
import { useDevMode } from "./account/useDevMode";
import { defaultScreenshotTestOptions, ImportScreenshotTest, type ScreenshotTestChoice } from "./ImportScreenshotTest";
import { finishProgress, type FinishProgress } from "./recording";

export function ImportRecording({ language }: { language: string | null }) {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<FinishProgress | null>(null);
  const devMode = useDevMode();
  const [test, setTest] = useState<ScreenshotTestChoice>({ enabled: false, options: defaultScreenshotTestOptions });
  const t = (path: string) => translate(language, `chatbot.${path}`);

  useEffect(() => {
    if (!busy) return;
    const stop = listen("pipeline:progress", (payload) => setProgress(finishProgress(payload)));
    stop.catch((error) => console.warn("import progress unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [busy]);

  const start = async () => {
    const path = await attempt(pickAudioFile);
    if (!path) return;
    setBusy(true);
    setProgress(null);
    try {
      const options = devMode && test.enabled ? test.options : undefined;
      await attempt(() => importRecording(path, options));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  return (
    <section className="import-recording" aria-live="polite">
      <button
        type="button"
        className="import-recording-start"
        title={t("importHint")}
        disabled={busy}
        onClick={() => void start()}
      >
        {busy ? t("importing") : t("importRecording")}
      </button>
      {devMode ? <ImportScreenshotTest choice={test} onChange={setTest} disabled={busy} language={language} /> : null}
      {busy && progress ? (
        <p className="import-progress" role="status">
          <progress max={100} value={progress.percent} /> {progress.message}
        </p>
      ) : null}
    </section>
  );
}
