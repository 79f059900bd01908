// The meeting reminders of the settings: on or off (off and locked while the sound server
// cannot tell which app uses the microphone), keeping Quorvil running when the widget
// closes, and the apps never offered. A refusal is put on screen as a sentence.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../ipc/bridge";
import type { Settings } from "../ipc/commands";
import { getMeetingDetectionStatus, onMeetingDetection, setMeetingDetectionPreferences } from "../ipc/meetingDetection";
import { translate } from "../i18n/catalogs";
import { MEETING_APPS } from "./meetingApps";

type Preferences = Settings["meetingDetection"];

const REFUSALS: Record<string, string> = {
  "meeting:unsupported": "unsupported",
  "meeting:invalid_app": "invalidApp",
};

export function MeetingRemindersSection(props: { language: string | null; settings: Settings | null; reload: () => void }) {
  const [supported, setSupported] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const t = (path: string) => translate(props.language, `settings.meetingReminders.${path}`);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    getMeetingDetectionStatus()
      .then((status) => !gone && setSupported(status.supported))
      .catch((e) => !gone && setError(errorText(e)));
    onMeetingDetection((status) => setSupported(status.supported))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((e) => !gone && setError(errorText(e)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const current: Preferences | null = props.settings?.meetingDetection ?? null;
  // What was last sent and from which record, so that a second switch before "settings-changed"
  // arrives keeps the first, and a new record replaces both. The handlers read the record they
  // were drawn with: a click right after the switch is drawn has its record at hand.
  const sent = useRef<{ from: Preferences; value: Preferences } | null>(null);
  const change = (next: (base: Preferences & { disabledApps: string[] }) => Partial<Preferences>) => {
    if (!current) return;
    setError(null);
    const last = sent.current?.from === current ? sent.current.value : current;
    const base = { ...last, disabledApps: last.disabledApps ?? [] };
    const value = { ...base, ...next(base) };
    sent.current = { from: current, value };
    setMeetingDetectionPreferences(value).catch((e) => {
      const text = errorText(e);
      setError(REFUSALS[text] ? t(`errors.${REFUSALS[text]}`) : text);
      props.reload();
    });
  };
  const disabled = new Set(current?.disabledApps ?? []);
  const enabled = Boolean(current?.enabled) && supported !== false;

  return (
    <section>
      <h2>{t("title")}</h2>
      <label className="row toggle">
        <span>
          <span className="row-label">{t("enabled")}</span>
          <span className="row-hint">{supported === false ? t("unsupportedHint") : t("enabledHint")}</span>
        </span>
        <input
          type="checkbox"
          role="switch"
          data-testid="settings-meeting-reminders"
          checked={enabled}
          aria-checked={enabled}
          disabled={!current || supported === false}
          onChange={(e) => {
            const enabled = e.target.checked;
            change(() => ({ enabled }));
          }}
        />
      </label>
      <label className="row toggle">
        <span>
          <span className="row-label">{t("keepRunning")}</span>
          <span className="row-hint">{t("keepRunningHint")}</span>
        </span>
        <input
          type="checkbox"
          role="switch"
          data-testid="settings-keep-running-on-close"
          checked={current?.keepRunningOnClose ?? false}
          disabled={!current}
          onChange={(e) => {
            const keepRunningOnClose = e.target.checked;
            change(() => ({ keepRunningOnClose }));
          }}
        />
      </label>
      <p className="row-hint">{t("appsHint")}</p>
      {MEETING_APPS.map((app) => (
        <label key={app.id} className="row toggle">
          <span className="row-label">{app.name}</span>
          <input
            type="checkbox"
            role="switch"
            data-testid={`settings-meeting-app-${app.id}`}
            checked={!disabled.has(app.id)}
            disabled={!current}
            onChange={(e) => {
              const offered = e.target.checked;
              change((base) => ({
                disabledApps: offered
                  ? base.disabledApps.filter((id) => id !== app.id)
                  : [...base.disabledApps.filter((id) => id !== app.id), app.id],
              }));
            }}
          />
        </label>
      ))}
      {error && (
        <p className="error" role="alert" data-testid="settings-meeting-reminders-error">
          {error}
        </p>
      )}
    </section>
  );
}
