// The warning that a silent recording is about to pause itself, with the answer that keeps
// it going. Shown in its own small window while the application is in incognito mode.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { errorText } from "../ipc/bridge";
import {
  countdownText,
  getRecordingInactivityWarning,
  keepRecordingAfterInactivity,
  onInactivityWarning,
  secondsLeft,
  type InactivityWarning,
} from "../ipc/inactivity";
import { useLanguage } from "./useLanguage";

export function InactivityWarningView() {
  const [warning, setWarning] = useState<InactivityWarning | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [error, setError] = useState<string | null>(null);
  const language = useLanguage();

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
  // The countdown stands where the sentence names it, in bold.
  const countdown = countdownText(secondsLeft(warning, now));
  const [before, after = ""] = translate(language, "recordingInactivity.pausesIn").split("{{countdown}}");
  const keep = () => {
    keepRecordingAfterInactivity(warning)
      .then(() => setWarning(null))
      .catch((e) => setError(errorText(e)));
  };
  return (
    <main className="inactivity-warning">
      <p>
        {before}
        {/* A new element each second, as the widget's clock is. */}
        <strong key={countdown}>{countdown}</strong>
        {after}
      </p>
      <button type="button" onClick={keep}>
        {translate(language, "recordingInactivity.keep")}
      </button>
      {error && <p className="muted">{error}</p>}
    </main>
  );
}
