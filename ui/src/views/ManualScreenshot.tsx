// The recording bar's camera button: one screenshot of the chosen window or display, whether AI
// screenshots are on or off, and the count of those taken. When no source is known (or the
// known window has gone) the source picker opens; a choice becomes the recording's source and
// the screenshot is taken of it (the automatic choice only sets the source: screenshots taken
// by hand never guess). A refusal shows its text in the window's error dialog.
import { useCallback, useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { getRecordingVisualControls } from "../ipc/commands";
import { AUTOMATIC_SOURCE_ID, captureManualScreenshot, setRecordingScreenshotSource } from "../ipc/visualContext";
import { SourcePicker } from "./SourcePicker";
import { useEvent } from "./useRecordingMeeting";

export function ManualScreenshot({ sessionId, language }: { sessionId: string; language: string | null }) {
  const [count, setCount] = useState<{ sessionId: string; value: number } | null>(null);
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState(false);
  const t = (path: string) => translate(language, `visualCapture.${path}`);
  const reload = useCallback(() => {
    void attempt(() => getRecordingVisualControls(sessionId)).then((controls) => {
      if (controls) setCount({ sessionId, value: controls.manualCount });
    });
  }, [sessionId]);
  useEffect(() => {
    setPicking(false);
    reload();
  }, [reload]);
  useEvent("visual-context:updated", (payload) => payload === sessionId && reload(), "screenshot updates");

  const take = async (sourceId?: string) => {
    setBusy(true);
    const result = await attempt(() => captureManualScreenshot(sessionId, sourceId));
    setBusy(false);
    if (!result) return;
    if (result.status === "sourceRequired") setPicking(true);
    else setCount({ sessionId, value: result.controls.manualCount });
  };
  const choose = async (sourceId: string) => {
    setPicking(false);
    const controls = await attempt(() => setRecordingScreenshotSource(sessionId, sourceId));
    if (!controls) return;
    setCount({ sessionId, value: controls.manualCount });
    if (sourceId !== AUTOMATIC_SOURCE_ID) await take();
  };
  const shown = count?.sessionId === sessionId ? count.value : 0;
  return (
    <span className="manual-screenshot">
      <button
        type="button"
        className="manual-screenshot-button"
        data-testid="manual-screenshot-button"
        aria-label={t("takeScreenshot")}
        title={t("takeScreenshot")}
        disabled={busy}
        onClick={() => void take()}
      >
        <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
          <path
            fill="currentColor"
            d="M9 4 7.2 6H4a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-3.2L15 4H9zm3 4.5a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9zm0 2a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z"
          />
        </svg>
      </button>
      <span className="manual-screenshot-count" data-testid="manual-screenshot-count" aria-label={t("screenshotCount")}>
        {shown}
      </span>
      {picking ? (
        <SourcePicker sessionId={sessionId} language={language} choose={(id) => void choose(id)} cancel={() => setPicking(false)} />
      ) : null}
    </span>
  );
}
