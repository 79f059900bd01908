// The settings window: interface language, what a recording captures, and the chat
// preferences. Every change goes to the native side; the view shows what it answers.
import { useEffect, useState } from "react";
import { errorText } from "../ipc/bridge";
import {
  appVersion,
  setCaptureSource,
  setLanguage,
  setNeverShowContextFilePrompt,
  setShowComposerHints,
  type CaptureSource,
} from "../ipc/commands";
import { INTERFACE_LANGUAGES } from "../languages";
import { useSettings } from "./useSettings";

const CAPTURE_SOURCES: ReadonlyArray<{ value: CaptureSource; label: string; hint: string }> = [
  { value: "mix", label: "Both", hint: "Your microphone and the computer's sound" },
  { value: "microphone", label: "Microphone", hint: "Only what your microphone hears" },
  { value: "system", label: "System audio", hint: "Only the sound the computer plays" },
];

function Toggle(props: { label: string; hint: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="row toggle">
      <span>
        <span className="row-label">{props.label}</span>
        <span className="row-hint">{props.hint}</span>
      </span>
      <input type="checkbox" role="switch" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
    </label>
  );
}

export function SettingsView() {
  const { settings, language, loadError, reload } = useSettings();
  const [version, setVersion] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);

  useEffect(() => {
    appVersion()
      .then(setVersion)
      .catch(() => setVersion(null));
  }, []);

  // The record comes back through "settings-changed"; a refusal is shown and the view
  // re-reads what is stored.
  const change = (action: Promise<unknown>) => {
    setSaveError(null);
    action.catch((error) => {
      setSaveError(errorText(error));
      reload();
    });
  };

  return (
    <main className="settings">
      <header className="settings-header">
        <h1>Settings</h1>
        {version && <span className="muted">Quorvil {version}</span>}
      </header>

      {loadError && (
        <p className="error" role="alert">
          Settings are not available: {loadError}
        </p>
      )}
      {saveError && (
        <p className="error" role="alert">
          {saveError}
        </p>
      )}

      <section>
        <h2>Language</h2>
        <label className="row">
          <span>
            <span className="row-label">Interface language</span>
            <span className="row-hint">Menus, summaries and headings</span>
          </span>
          <select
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
        <h2>Recording</h2>
        <div className="choices" role="radiogroup" aria-label="Capture source">
          {CAPTURE_SOURCES.map((source) => (
            <label key={source.value} className={`choice ${settings?.captureSource === source.value ? "selected" : ""}`}>
              <input
                type="radio"
                name="capture-source"
                value={source.value}
                disabled={!settings}
                checked={settings?.captureSource === source.value}
                onChange={() => change(setCaptureSource(source.value))}
              />
              <span className="row-label">{source.label}</span>
              <span className="row-hint">{source.hint}</span>
            </label>
          ))}
        </div>
      </section>

      <section>
        <h2>Chat</h2>
        <Toggle
          label="Composer hints"
          hint="Show tips under the message box"
          checked={settings?.showComposerHints ?? false}
          onChange={(value) => change(setShowComposerHints(value))}
        />
        <Toggle
          label="Offer context files"
          hint="Ask for documents that give a meeting context"
          checked={settings ? !settings.neverShowContextFilePrompt : false}
          onChange={(value) => change(setNeverShowContextFilePrompt(!value))}
        />
      </section>
    </main>
  );
}
