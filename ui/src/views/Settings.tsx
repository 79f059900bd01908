// The settings window: interface language, what a recording captures, speech, and the chat
// preferences. Every change goes to the native side; the view shows what it answers. Outside
// developer mode the capture source is back to both at every start, and the choice says so.
import { useEffect, useState } from "react";
import { errorText } from "../ipc/bridge";
import { attempt, reportFailure } from "../errors/errors";
import {
  appVersion,
  hideSettingsWindow,
  setAutomaticSpeakerNames,
  setCaptureSource,
  setLanguage,
  setNeverShowContextFilePrompt,
  setShowComposerHints,
  showDevtoolsWindow,
  type CaptureSource,
} from "../ipc/commands";
import { translate } from "../i18n/catalogs";
import { INTERFACE_LANGUAGES } from "../languages";
import { AccountSection } from "./account/AccountSection";
import { useDevMode } from "./account/useDevMode";
import { DocumentRuntimeSection } from "./DocumentRuntimeSection";
import { InstallLocation } from "./InstallLocation";
import { MeetingRemindersSection } from "./MeetingRemindersSection";
import { MemorySection } from "./MemorySection";
import { PermissionsSection } from "./PermissionsSection";
import { ScreenshotsSection } from "./ScreenshotsSection";
import { SpeechSettings } from "./SpeechSettings";
import { SummaryTemplatesSection } from "./templates/SummaryTemplatesSection";
import { useSettings } from "./useSettings";

const CAPTURE_SOURCES: ReadonlyArray<CaptureSource> = ["mix", "microphone", "system"];

function Toggle(props: {
  label: string;
  hint: string;
  checked: boolean;
  testId?: string;
  onChange: (value: boolean) => void;
}) {
  return (
    <label className="row toggle">
      <span>
        <span className="row-label">{props.label}</span>
        <span className="row-hint">{props.hint}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        data-testid={props.testId}
        checked={props.checked}
        aria-checked={props.checked}
        onChange={(e) => props.onChange(e.target.checked)}
      />
    </label>
  );
}

export function SettingsView() {
  const { settings, language, loadError, reload } = useSettings();
  const devMode = useDevMode();
  const [version, setVersion] = useState<string | null>(null);
  const t = (path: string, values?: Record<string, string>) =>
    translate(language ?? settings?.language, `settings.${path}`, values);

  useEffect(() => {
    appVersion()
      .then(setVersion)
      .catch(() => setVersion(null));
  }, []);

  // The record comes back through "settings-changed"; a refusal is shown and the view
  // re-reads what is stored.
  const change = (action: Promise<unknown>) => {
    action.catch((error) => {
      reportFailure(errorText(error));
      reload();
    });
  };

  return (
    <main className="settings" data-testid="settings-view">
      <header className="settings-header">
        <h1>{t("title")}</h1>
        <span className="settings-about">
          {version && <span className="muted">{t("version", { app: "Quorvil", version })}</span>}
          <InstallLocation language={language ?? settings?.language ?? null} />
        </span>
        <button
          type="button"
          className="settings-close"
          data-testid="settings-close"
          aria-label={translate(language, "common.close")}
          onClick={() => void attempt(hideSettingsWindow)}
        >
          {translate(language, "common.close")}
        </button>
      </header>

      {loadError && (
        <p className="error" role="alert">
          {t("unavailable", { error: loadError })}
        </p>
      )}

      <section>
        <h2>{t("language.title")}</h2>
        <label className="row">
          <span>
            <span className="row-label">{t("language.interface")}</span>
            <span className="row-hint">{t("language.interfaceHint")}</span>
          </span>
          <select
            data-testid="app-language-select"
            value={language ?? settings?.language ?? ""}
            disabled={language === null && !settings}
            onChange={(e) => change(setLanguage(e.target.value))}
          >
            {language !== null && !INTERFACE_LANGUAGES.some((l) => l.code === language) && (
              <option value={language}>{language}</option>
            )}
            {INTERFACE_LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.nativeName}
              </option>
            ))}
          </select>
        </label>
      </section>

      <section>
        <h2>{t("recording.title")}</h2>
        <div className="choices" role="radiogroup" aria-label={t("recording.captureSource")}>
          {CAPTURE_SOURCES.map((source) => (
            <label key={source} className={`choice ${settings?.captureSource === source ? "selected" : ""}`}>
              <input
                type="radio"
                name="capture-source"
                value={source}
                disabled={!settings}
                checked={settings?.captureSource === source}
                onChange={() => change(setCaptureSource(source))}
              />
              <span className="row-label">{t(`recording.sources.${source}.label`)}</span>
              <span className="row-hint">{t(`recording.sources.${source}.hint`)}</span>
            </label>
          ))}
        </div>
        {devMode === false && (
          <p className="row-hint" data-testid="settings-capture-source-until-quit">
            {t("recording.untilQuit")}
          </p>
        )}
      </section>

      <PermissionsSection language={language ?? settings?.language ?? null} />

      <SpeechSettings language={language ?? settings?.language ?? null} />

      <section>
        <h2>{t("speakers.title")}</h2>
        <Toggle
          label={t("speakers.automaticNames")}
          hint={t("speakers.automaticNamesHint")}
          checked={settings?.automaticSpeakerNames ?? false}
          testId="settings-automatic-speaker-names"
          onChange={(value) => change(setAutomaticSpeakerNames(value))}
        />
        {settings?.automaticSpeakerNames && (
          <p className="row-hint" data-testid="settings-desktop-accessibility">
            {t("speakers.desktopAccessibility")}
          </p>
        )}
      </section>

      <MeetingRemindersSection language={language ?? settings?.language ?? null} settings={settings} reload={reload} />

      <ScreenshotsSection language={language ?? settings?.language ?? null} />

      <SummaryTemplatesSection language={language ?? settings?.language ?? null} />

      <DocumentRuntimeSection language={language ?? settings?.language ?? null} />

      <MemorySection language={language ?? settings?.language ?? null} />

      <section>
        <h2>{t("chat.title")}</h2>
        <Toggle
          label={t("chat.composerHints")}
          hint={t("chat.composerHintsHint")}
          checked={settings?.showComposerHints ?? false}
          testId="settings-composer-hints"
          onChange={(value) => change(setShowComposerHints(value))}
        />
        <Toggle
          label={t("chat.contextFiles")}
          hint={t("chat.contextFilesHint")}
          checked={settings ? !settings.neverShowContextFilePrompt : false}
          onChange={(value) => change(setNeverShowContextFilePrompt(!value))}
        />
      </section>

      {devMode && (
        <section data-testid="settings-developer">
          <h2>{t("developer.title")}</h2>
          <div className="row">
            <span>
              <span className="row-label">{t("developer.openTools")}</span>
              <span className="row-hint">{t("developer.openToolsHint")}</span>
            </span>
            <button type="button" data-testid="settings-open-devtools" onClick={() => void attempt(showDevtoolsWindow)}>
              {t("developer.openTools")}
            </button>
          </div>
        </section>
      )}

      <AccountSection language={language ?? settings?.language ?? null} />
    </main>
  );
}
