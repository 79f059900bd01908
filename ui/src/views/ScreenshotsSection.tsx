// The settings' screenshots: whether an account is signed in (AI screenshots need one; those
// taken by hand do not), and the windows a recording could capture now, meeting windows first
// with their programs' icons. What cannot be read says why in its place.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { errorText } from "../ipc/bridge";
import { getVisualContextSettings, listVisualContextWindows, type VisualSourceOption } from "../ipc/visualContext";

export function ScreenshotsSection({ language }: { language: string | null }) {
  const t = (path: string) => translate(language, `visualCapture.${path}`);
  const [signedIn, setSignedIn] = useState<{ value?: boolean; error?: string } | null>(null);
  const [windows, setWindows] = useState<{ list?: VisualSourceOption[]; error?: string } | null>(null);
  useEffect(() => {
    let gone = false;
    getVisualContextSettings()
      .then((settings) => {
        if (gone) return;
        setSignedIn({ value: settings.signedIn });
        if (!settings.signedIn) return;
        listVisualContextWindows()
          .then((list) => !gone && setWindows({ list }))
          .catch((error) => !gone && setWindows({ error: errorText(error) }));
      })
      .catch((error) => !gone && setSignedIn({ error: errorText(error) }));
    return () => {
      gone = true;
    };
  }, []);
  return (
    <section data-testid="settings-screenshots">
      <h2>{t("settingsTitle")}</h2>
      {signedIn?.error ? (
        <p className="error" role="alert">
          {signedIn.error}
        </p>
      ) : null}
      {signedIn?.value !== undefined ? (
        <p className="row-hint" data-testid="settings-screenshots-sign-in">
          {t(signedIn.value ? "signedIn" : "signedOut")}
        </p>
      ) : null}
      {windows?.error ? (
        <p className="error" role="alert">
          {windows.error}
        </p>
      ) : null}
      {windows?.list ? (
        <>
          <p className="row-label">{t("windowsTitle")}</p>
          {windows.list.length === 0 ? <p className="muted">{t("noWindows")}</p> : null}
          <ul className="settings-screenshot-windows">
            {windows.list.map((window) => (
              <li key={window.id} data-source-id={window.id}>
                {window.icon ? <img src={window.icon} alt="" width={32} height={32} /> : null}
                <span>{window.label}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </section>
  );
}
