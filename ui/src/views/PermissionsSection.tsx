// The settings section of what recording needs of this desktop: whether the sound server lets
// the microphone be recorded, the screen be read and meeting windows be read, each with a way
// to ask again and to open the desktop's own settings for it, and a restart once a grant
// changed. Every failure goes to the error dialog.
import { useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import {
  getCapturePermissions,
  openCapturePermissionSettings,
  requestCapturePermission,
  restartForCapturePermissions,
  type CapturePermissionKind,
  type CapturePermissions,
} from "../ipc/commands";

const KINDS: readonly CapturePermissionKind[] = ["microphone", "screen", "accessibility"];

// The state of one kind as its text key: the microphone's own five, the others granted or not.
function stateKey(kind: CapturePermissionKind, permissions: CapturePermissions): string {
  if (kind === "microphone") return `microphone.${permissions.microphone}`;
  const granted = kind === "screen" ? permissions.screenGranted : permissions.accessibilityGranted;
  return granted ? "granted" : "notGranted";
}

function granted(kind: CapturePermissionKind, permissions: CapturePermissions): boolean {
  if (kind === "microphone") return permissions.microphone === "authorized";
  return kind === "screen" ? permissions.screenGranted : permissions.accessibilityGranted;
}

export function PermissionsSection(props: { language: string | null }) {
  const t = (path: string) => translate(props.language, `settings.permissions.${path}`);
  const [permissions, setPermissions] = useState<CapturePermissions | null>(null);
  const [changed, setChanged] = useState(false);

  useEffect(() => {
    let gone = false;
    void attempt(getCapturePermissions).then((read) => {
      if (!gone && read) setPermissions(read);
    });
    return () => {
      gone = true;
    };
  }, []);

  const ask = async (kind: CapturePermissionKind) => {
    const before = permissions;
    const after = await attempt(() => requestCapturePermission(kind));
    if (!after) return;
    setPermissions(after);
    if (before && KINDS.some((each) => granted(each, before) !== granted(each, after))) setChanged(true);
  };

  return (
    <section data-testid="settings-permissions">
      <h2>{t("title")}</h2>
      {KINDS.map((kind) => (
        <div className="row permission-row" key={kind} data-testid={`permission-${kind}`}>
          <span>
            <span className="row-label">{t(`${kind}.label`)}</span>
            <span className="row-hint">{t(`${kind}.hint`)}</span>
          </span>
          <span className="permission-controls">
            <span
              data-testid={`permission-${kind}-state`}
              className={permissions && !granted(kind, permissions) ? "error" : "muted"}
            >
              {permissions ? t(stateKey(kind, permissions)) : ""}
            </span>
            <button type="button" data-testid={`permission-${kind}-ask`} onClick={() => void ask(kind)}>
              {t("askAgain")}
            </button>
            <button
              type="button"
              data-testid={`permission-${kind}-settings`}
              onClick={() => void attempt(() => openCapturePermissionSettings(kind))}
            >
              {t("openSettings")}
            </button>
          </span>
        </div>
      ))}
      {changed && (
        <div className="row" data-testid="permission-restart">
          <span className="row-hint">{t("restartHint")}</span>
          <button type="button" data-testid="permission-restart-button" onClick={() => void attempt(restartForCapturePermissions)}>
            {t("restart")}
          </button>
        </div>
      )}
    </section>
  );
}
