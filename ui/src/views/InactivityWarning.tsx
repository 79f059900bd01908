// The warning that a silent recording is about to pause itself, with the answer that keeps
// it going. Shown in its own small window while the application is in incognito mode.
import { useEffect, useState } from "react";
import { errorText } from "../ipc/bridge";
import {
  countdownText,
  getRecordingInactivityWarning,
  keepRecordingAfterInactivity,
  onInactivityWarning,
  secondsLeft,
  type InactivityWarning,
} from "../ipc/inactivity";

export function InactivityWarningView() {
  const [warning, setWarning] = useState<InactivityWarning | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    getRecordingInactivityWarning()
      .then((pending) => !gone && setWarning(pending))
      .catch((e) => console.warn("inactivity warning unavailable", errorText(e)));
    onInactivityWarning((next) => {
      setWarning(next);
      setError(null);
    })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((e) => console.warn("inactivity warning events unavailable", errorText(e)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // The countdown ticks only while a warning is shown: an idle window does not wake up.
  const shown = warning !== null;
  useEffect(() => {
    if (!shown) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [shown]);

  if (!warning) return <main className="inactivity-warning" />;
  const keep = () => {
    keepRecordingAfterInactivity(warning)
      .then(() => setWarning(null))
      .catch((e) => setError(errorText(e)));
  };
  return (
    <main className="inactivity-warning">
      <p>
        No speech for a while. The recording pauses in <strong>{countdownText(secondsLeft(warning, now))}</strong>.
      </p>
      <button type="button" onClick={keep}>
        Keep recording
      </button>
      {error && <p className="muted">{error}</p>}
    </main>
  );
}
