// A meeting's screenshots in its transcript: each a small button after its sentence, whose
// picture is read only once the button is scrolled into view (at most four reads at a time,
// so that a meeting of hundreds of screenshots does not load them all at once); a click opens
// it large with "Open in viewer" (a private copy in the desktop's image viewer), the reason of
// a failed final review, and a removal that asks first. A screenshot test's counts are shown
// above the transcript.
import { useCallback, useEffect, useRef, useState } from "react";
import { attempt } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText } from "../../ipc/bridge";
import {
  getVisualReferences,
  getVisualTestReport,
  isManualReference,
  openVisualImage,
  readVisualImage,
  removeVisualImage,
  type VisualReference,
  type VisualTestReport,
} from "../../ipc/visualContext";
import { useEvent } from "../useRecordingMeeting";
import type { PlacedScreenshot } from "./screenshotPlacement";

export const SCREENSHOT_ALT = "Screen visible around this transcript passage";
const MAX_READS = 4;

// The pictures read so far, by meeting and file, and the reads waiting their turn.
const pictures = new Map<string, Promise<string>>();
const waiting: (() => void)[] = [];
let reading = 0;

function nextRead() {
  while (reading < MAX_READS && waiting.length > 0) waiting.shift()?.();
}

export function screenshotPicture(sessionId: string, imageFile: string): Promise<string> {
  const key = `${sessionId}/${imageFile}`;
  const known = pictures.get(key);
  if (known) return known;
  const read = new Promise<string>((resolve, reject) => {
    waiting.push(() => {
      reading += 1;
      readVisualImage(sessionId, imageFile)
        .then(resolve, (error) => {
          pictures.delete(key);
          reject(error);
        })
        .finally(() => {
          reading -= 1;
          nextRead();
        });
    });
    nextRead();
  });
  pictures.set(key, read);
  return read;
}

// The meeting's screenshots as the native side lists them, read again after every change.
export function useMeetingScreenshots(sessionId: string) {
  const [references, setReferences] = useState<{ sessionId: string; list: VisualReference[] } | null>(null);
  const [report, setReport] = useState<{ sessionId: string; value: VisualTestReport | null } | null>(null);
  const reload = useCallback(() => {
    let gone = false;
    getVisualReferences(sessionId)
      .then((list) => !gone && setReferences({ sessionId, list }))
      .catch((error) => console.warn("screenshots unavailable", errorText(error)));
    getVisualTestReport(sessionId)
      .then((value) => !gone && setReport({ sessionId, value }))
      .catch((error) => console.warn("screenshot test report unavailable", errorText(error)));
    return () => {
      gone = true;
    };
  }, [sessionId]);
  useEffect(reload, [reload]);
  useEvent("visual-context:updated", (payload) => payload === sessionId && reload(), "meeting screenshot updates");
  return {
    references: references?.sessionId === sessionId ? references.list : [],
    report: report?.sessionId === sessionId ? report.value : null,
    reload,
  };
}

export function ScreenshotTestReport({ report, language }: { report: VisualTestReport | null; language: string | null }) {
  if (!report) return null;
  const values = Object.fromEntries(Object.entries(report).map(([key, value]) => [key, String(value)]));
  return (
    <p className="meetings-screenshot-report" data-testid="screenshot-test-report">
      {translate(language, `visualCapture.${report.isTest ? "testReport" : "reviewReport"}`, values)}
    </p>
  );
}

// The picture once the element is in view.
function useVisiblePicture(sessionId: string, imageFile: string) {
  const element = useRef<HTMLButtonElement | null>(null);
  const [picture, setPicture] = useState<{ url?: string; error?: string } | null>(null);
  useEffect(() => {
    let gone = false;
    const load = () =>
      screenshotPicture(sessionId, imageFile).then(
        (url) => !gone && setPicture({ url }),
        (error) => !gone && setPicture({ error: errorText(error) }),
      );
    const target = element.current;
    if (typeof IntersectionObserver === "undefined" || !target) {
      void load();
      return () => {
        gone = true;
      };
    }
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      void load();
    });
    observer.observe(target);
    return () => {
      gone = true;
      observer.disconnect();
    };
  }, [sessionId, imageFile]);
  return { element, picture };
}

export function ScreenshotButton(props: {
  sessionId: string;
  shot: PlacedScreenshot;
  number: number;
  language: string | null;
  open: (shot: PlacedScreenshot) => void;
}) {
  const { element, picture } = useVisiblePicture(props.sessionId, props.shot.reference.imageFile);
  const label = translate(props.language, "visualCapture.screenshotLabel", { number: String(props.number) });
  return (
    <button
      ref={element}
      type="button"
      className="meetings-screenshot"
      aria-label={label}
      title={picture?.error ?? label}
      data-visual-transcript-id={props.shot.lineId}
      data-visual-image-file={props.shot.reference.imageFile}
      onClick={() => props.open(props.shot)}
    >
      {picture?.url ? <img src={picture.url} alt="" /> : <span className="meetings-screenshot-placeholder" />}
    </button>
  );
}

export function ScreenshotDialog(props: {
  sessionId: string;
  shot: PlacedScreenshot;
  language: string | null;
  close: () => void;
  removed: () => void;
}) {
  const t = (path: string) => translate(props.language, `visualCapture.${path}`);
  const { reference } = props.shot;
  const [picture, setPicture] = useState<{ url?: string; error?: string } | null>(null);
  const [asking, setAsking] = useState(false);
  useEffect(() => {
    let gone = false;
    screenshotPicture(props.sessionId, reference.imageFile).then(
      (url) => !gone && setPicture({ url }),
      (error) => !gone && setPicture({ error: errorText(error) }),
    );
    return () => {
      gone = true;
    };
  }, [props.sessionId, reference.imageFile]);
  const remove = async () => {
    setAsking(false);
    const manualId = isManualReference(reference) ? reference.transcriptId : undefined;
    if ((await attempt(() => removeVisualImage(props.sessionId, reference.imageFile, manualId))) === undefined) return;
    props.removed();
  };
  return (
    <div className="meetings-screenshot-dialog" role="dialog" aria-label={t("dialogTitle")} data-testid="screenshot-dialog">
      {picture?.url ? <img className="meetings-screenshot-large" src={picture.url} alt={SCREENSHOT_ALT} /> : null}
      {picture?.error ? (
        <p className="error" role="alert">
          {picture.error}
        </p>
      ) : null}
      {picture === null ? <p className="muted">{t("loadingImage")}</p> : null}
      {reference.transcriptText.trim() ? <p className="meetings-screenshot-said">{reference.transcriptText}</p> : null}
      {reference.reviewFailure !== undefined ? (
        <p className="meetings-screenshot-review-failure" data-testid="screenshot-review-failure">
          {translate(props.language, "visualCapture.reviewFailed", { reason: reference.reviewFailure })}
        </p>
      ) : null}
      {asking ? (
        <div className="meetings-screenshot-confirm" role="alertdialog" aria-label={t("removeConfirm")}>
          <p>{t("removeConfirm")}</p>
          <button type="button" className="danger meetings-screenshot-remove-confirm" onClick={() => void remove()}>
            {t("removeYes")}
          </button>
          <button type="button" className="meetings-screenshot-keep" onClick={() => setAsking(false)}>
            {t("keep")}
          </button>
        </div>
      ) : (
        <div className="meetings-screenshot-actions">
          <button
            type="button"
            className="meetings-screenshot-open"
            onClick={() => void attempt(() => openVisualImage(props.sessionId, reference.imageFile))}
          >
            {t("openInViewer")}
          </button>
          <button type="button" className="meetings-screenshot-remove" onClick={() => setAsking(true)}>
            {t("remove")}
          </button>
          <button type="button" className="meetings-screenshot-close" onClick={props.close}>
            {t("close")}
          </button>
        </div>
      )}
    </div>
  );
}
