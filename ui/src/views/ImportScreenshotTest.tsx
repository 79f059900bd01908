// The developer's screenshot test of an import: when switched on, the picked video is replayed
// into the new meeting's screenshots with the options chosen here.
import { translate } from "../i18n/catalogs";
import type { ScreenshotTestOptions } from "../ipc/commands";

export const defaultScreenshotTestOptions: ScreenshotTestOptions = {
  maxScreenshotMiB: 4,
  visualDetectionEnabled: false,
  visualIntervalSeconds: 4,
};

export interface ScreenshotTestChoice {
  enabled: boolean;
  options: ScreenshotTestOptions;
}

export function ImportScreenshotTest({
  choice,
  onChange,
  disabled,
  language,
}: {
  choice: ScreenshotTestChoice;
  onChange: (choice: ScreenshotTestChoice) => void;
  disabled: boolean;
  language: string | null;
}) {
  const t = (path: string) => translate(language, `chatbot.screenshotTest.${path}`);
  const set = (options: Partial<ScreenshotTestOptions>) => onChange({ ...choice, options: { ...choice.options, ...options } });
  const number = (value: string, fallback: number) => (Number.isFinite(Number(value)) ? Number(value) : fallback);
  return (
    <fieldset className="import-screenshot-test" disabled={disabled}>
      <label>
        <input
          type="checkbox"
          className="import-screenshot-test-toggle"
          checked={choice.enabled}
          onChange={(event) => onChange({ ...choice, enabled: event.target.checked })}
        />{" "}
        {t("title")}
      </label>
      {choice.enabled ? (
        <div className="import-screenshot-test-options">
          <label>
            <input
              type="checkbox"
              className="import-screenshot-test-visual"
              checked={choice.options.visualDetectionEnabled}
              onChange={(event) => set({ visualDetectionEnabled: event.target.checked })}
            />{" "}
            {t("visualDetection")}
          </label>
          <label>
            {t("visualInterval")}{" "}
            <input
              type="number"
              className="import-screenshot-test-interval"
              min={2}
              max={60}
              step={1}
              value={choice.options.visualIntervalSeconds}
              onChange={(event) => set({ visualIntervalSeconds: number(event.target.value, 4) })}
            />
          </label>
          <label>
            {t("maxScreenshot")}{" "}
            <input
              type="number"
              className="import-screenshot-test-size"
              min={0.25}
              max={4}
              step={0.25}
              value={choice.options.maxScreenshotMiB}
              onChange={(event) => set({ maxScreenshotMiB: number(event.target.value, 4) })}
            />
          </label>
        </div>
      ) : null}
    </fieldset>
  );
}
