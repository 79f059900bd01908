// The meeting list's "Paste transcript": a transcript pasted or typed becomes a meeting of its
// own with its to-dos and summary. While the native side works the form shows its progress;
// a failure is shown with its text.
import { useEffect, useState } from "react";
import { PlainErrorText } from "../../errors/PlainErrorText";
import { errorText, listen } from "../../ipc/bridge";
import { submitTranscript } from "./meetingsApi";
import { meetingsText } from "./meetingsText";

interface Progress {
  stage: string;
  percent: number | null;
  message: string | null;
}

// A "progress" event {stage, percent, message}; null when it is not one.
export function progressOf(payload: unknown): Progress | null {
  const p = payload as { stage?: unknown; percent?: unknown; message?: unknown } | null;
  if (typeof p?.stage !== "string") return null;
  return {
    stage: p.stage,
    percent: typeof p.percent === "number" && Number.isFinite(p.percent) ? p.percent : null,
    message: typeof p.message === "string" ? p.message : null,
  };
}

// `onFailed` hears a failed run: its meeting may have been kept with the transcript.
export function PasteTranscript({
  onMade,
  onFailed,
  language = null,
}: {
  onMade: (sessionId: string) => void;
  onFailed?: () => void;
  language?: string | null;
}) {
  const t = meetingsText(language);
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!busy) return;
    const stop = listen("progress", (payload) => setProgress(progressOf(payload)));
    stop.catch((failure) => console.warn("progress events unavailable", errorText(failure)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [busy]);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setProgress(null);
    setError(null);
    try {
      const envelope = await submitTranscript(text, name.trim() === "" ? null : name.trim());
      if (envelope.success && envelope.data) {
        setOpen(false);
        setText("");
        setName("");
        onMade(envelope.data.sessionId);
      } else {
        setError(envelope.error ?? t("paste.failed"));
        onFailed?.();
      }
    } catch (failure) {
      setError(errorText(failure));
      onFailed?.();
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  if (!open) {
    return (
      <button type="button" className="meetings-paste-open" onClick={() => setOpen(true)}>
        {t("paste.open")}
      </button>
    );
  }
  return (
    <form className="meetings-paste" aria-label={t("paste.open")} onSubmit={(event) => void submit(event)}>
      <input
        aria-label={t("paste.nameLabel")}
        className="meetings-paste-name"
        placeholder="Manual Transcript"
        value={name}
        disabled={busy}
        onChange={(event) => setName(event.target.value)}
      />
      <textarea
        aria-label={t("paste.textLabel")}
        className="meetings-paste-text"
        rows={8}
        value={text}
        disabled={busy}
        onChange={(event) => setText(event.target.value)}
      />
      <div className="meetings-paste-actions">
        <button type="submit" className="meetings-paste-submit" disabled={busy || text === ""}>
          {busy ? t("paste.making") : t("paste.make")}
        </button>
        <button type="button" disabled={busy} onClick={() => setOpen(false)}>
          {t("cancel")}
        </button>
      </div>
      {busy ? (
        <p className="meetings-paste-progress" role="status">
          {progress?.percent != null ? <progress max={100} value={progress.percent} /> : null}
          {progress?.message ? ` ${progress.message}` : ` ${t("paste.working")}`}
        </p>
      ) : null}
      {error ? (
        <p className="error" role="alert" data-testid="paste-transcript-error">
          <PlainErrorText message={error} language={language} />
        </p>
      ) : null}
    </form>
  );
}
