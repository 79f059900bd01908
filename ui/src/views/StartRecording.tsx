// The chat window's Start of a recording, offered while no meeting is recorded; a start that
// fails shows its reason, as the widget's does.
import { useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { startRecording } from "../ipc/commands";

export function StartRecording({ language }: { language: string | null }) {
  const [busy, setBusy] = useState(false);
  const start = async () => {
    setBusy(true);
    await attempt(() => startRecording());
    setBusy(false);
  };
  return (
    <button
      type="button"
      className="recording-start"
      data-testid="start-recording-button"
      disabled={busy}
      onClick={() => void start()}
    >
      {translate(language, "widget.startRecording")}
    </button>
  );
}
